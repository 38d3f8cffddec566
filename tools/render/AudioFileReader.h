#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "tools/render/AudioBuffer.h"

struct sf_private_tag;

namespace quorvex::tools {

// A sound file read in pieces, so that a long file never has to fit in
// memory: any format libsndfile reads, one buffer channel per file channel.
// Runs on the caller's thread; failures throw RenderError with a one-line
// message naming the file.
//
//     AudioFileReader reader(path);
//     AudioBuffer chunk;
//     while (std::size_t got = reader.read(chunk, 4096)) { use the first `got` frames }
class AudioFileReader {
public:
    explicit AudioFileReader(const std::string& path);
    ~AudioFileReader();
    AudioFileReader(const AudioFileReader&) = delete;
    AudioFileReader& operator=(const AudioFileReader&) = delete;

    std::size_t channelCount() const { return channels; }
    double sampleRate() const { return rate; }
    // The length the header gives, which need not be right (streams give
    // none): for progress and planning only.
    std::size_t announcedFrames() const { return announced; }
    // Whether the announced length is the file's: a regular file's header
    // gives it (0 frames for an empty file). What comes through a pipe may
    // announce anything (a WAV stream written before its length was known
    // announces 4 GiB) and is taken as of unknown length.
    bool lengthKnown() const { return known; }
    // Empty for a whole file; for a WAV or AIFF file whose audio data chunk
    // runs past the end of the file (libsndfile then reads what is there),
    // how much is missing, as a phrase for a warning.
    const std::string& shortfall() const { return missing; }

    // Reads up to maxFrames frames into the chunk (its channels and rate made
    // to match, its length at least the frames read); returns the frames
    // read, 0 once the file has run out.
    std::size_t read(AudioBuffer& chunk, std::size_t maxFrames);

private:
    std::string path;
    sf_private_tag* file = nullptr;
    std::size_t channels = 0;
    double rate = 0.0;
    std::size_t announced = 0;
    bool known = false;
    std::string missing;
    std::vector<float> interleaved;
};

} // namespace quorvex::tools
