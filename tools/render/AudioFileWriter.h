#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tools/render/AudioBuffer.h"

struct sf_private_tag;
struct SF_INFO;

namespace quorvex::tools {

// A sound file written in pieces. Runs on the caller's thread; failures
// throw RenderError with a one-line message naming the file. finish() writes
// the final header; a writer dropped without it closes the file as it is.
// Samples beyond full scale are clipped where the format holds integers.
class AudioFileWriter {
public:
    // A 32-bit float WAV file created at `path`.
    AudioFileWriter(const std::string& path, std::size_t channels, double sampleRate);
    // A file of the libsndfile `format` written to an open, empty file
    // `descriptor`, which stays open and the caller's; `name` is for messages.
    AudioFileWriter(int descriptor, const std::string& name, int format, std::size_t channels, double sampleRate);
    ~AudioFileWriter();
    AudioFileWriter(const AudioFileWriter&) = delete;
    AudioFileWriter& operator=(const AudioFileWriter&) = delete;

    // The first `frames` frames of every channel of the chunk, which must
    // have the writer's channel count.
    void write(const AudioBuffer& chunk, std::size_t frames);
    void finish();

private:
    // Checks the shape of the file; the SF_INFO to open it with.
    static SF_INFO layout(const std::string& name, int format, std::size_t channels, double sampleRate);
    void opened(int format);

    std::string path;
    sf_private_tag* file = nullptr;
    std::size_t channels = 0;
    std::vector<float> interleaved;
};

} // namespace quorvex::tools
