#pragma once

#include <cstdint>
#include <ios>
#include <istream>
#include <memory>
#include <string>
#include <vector>

#include <stk/Stk.h>

namespace stk {

// Reads RIFF/WAVE data held in memory: PCM 8-, 16-, 24- and 32-bit integers
// and 32- and 64-bit IEEE floats, in the plain or the extensible form of the
// format chunk, on a little-endian host.
//
// Samples are converted in single precision, as the engine's sample type is;
// StkFrames holds doubles, so each converted float is widened exactly when it
// is stored, and a caller taking floats back out loses nothing.
//
// The bytes are untrusted: every chunk size is read unsigned and must lie
// inside the data, the chunk walk always moves forward, the data chunk is
// clamped to what is there, and every refusal is a qel::QELException with a
// clear message, never a read outside the bytes or an allocation larger than
// them.
//
// Threading: none of its own; one load uses one reader on one thread.
class AudioFileRead : public Stk {
public:
    // Sample formats of the data (STK's codes).
    static constexpr StkFormat noFormat = 0;

    // Only the name is kept; the other arguments are STK's usual ones and
    // are not used.
    explicit AudioFileRead(std::string name, bool raw = false, unsigned int channels = 1,
                           StkFormat format = 0x2, StkFloat sampleRate = 22050.0);
    ~AudioFileRead() override;
    AudioFileRead(const AudioFileRead&) = delete;
    AudioFileRead& operator=(const AudioFileRead&) = delete;

    // Keeps the bytes, reads them through a new in-memory stream (replacing
    // any earlier one) and reads the header.
    void open(std::shared_ptr<const std::vector<char>> bytes);
    // Reads the header from the current stream.
    void open();
    // The chunk walk from byte 12 to the first sample.
    void getWavInfo();

    // Fills frames (interleaved, frames.channels() must equal the file's) from
    // startFrame on, as many frames as frames holds or the data has left.
    // doNormalize scales integers to [-1, 1).
    void read(StkFrames& frames, uint64_t startFrame, bool doNormalize);

    const std::string& getName() const { return name; }
    uint64_t getFrameCount() const { return frameCount; }
    uint32_t getChannels() const { return channels; }
    StkFormat getDataType() const { return dataType; }
    float getFileRate() const { return fileRate; }
    uint64_t getDataOffset() const { return dataOffset; }

private:
    // Every stream access goes through one of these; a failure afterwards
    // raises the message of the given call site or the given text.
    void readBytes(void* target, uint64_t count, int callSite);
    void readField(void* target, uint64_t count, const char* failure);
    void seek(int64_t position, std::ios_base::seekdir direction, int callSite);
    // Bytes between the current position and the end of the data.
    uint64_t remaining();
    // Skips a chunk body of size bytes plus its pad byte when size is odd.
    void skipChunk(uint32_t size, int callSite);
    std::string readId(const char* failure);
    uint32_t readChunkSize(const char* failure);

    std::string name;
    std::shared_ptr<const std::vector<char>> bytes;
    bool wavFile = false;
    uint64_t frameCount = 0;
    uint64_t dataOffset = 0;
    uint32_t channels = 0;
    StkFormat dataType = noFormat;
    float fileRate = 0.0f;
    std::unique_ptr<std::istream> stream;
};

} // namespace stk
