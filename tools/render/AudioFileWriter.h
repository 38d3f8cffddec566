#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tools/render/AudioBuffer.h"

struct sf_private_tag;

namespace quorvex::tools {

// A 32-bit float WAV file written in pieces. Runs on the caller's thread;
// failures throw RenderError with a one-line message naming the file. finish()
// writes the final header; a writer dropped without it closes the file as it is.
class AudioFileWriter {
public:
    AudioFileWriter(const std::string& path, std::size_t channels, double sampleRate);
    ~AudioFileWriter();
    AudioFileWriter(const AudioFileWriter&) = delete;
    AudioFileWriter& operator=(const AudioFileWriter&) = delete;

    // The first `frames` frames of every channel of the chunk, which must
    // have the writer's channel count.
    void write(const AudioBuffer& chunk, std::size_t frames);
    void finish();

private:
    std::string path;
    sf_private_tag* file = nullptr;
    std::size_t channels = 0;
    std::vector<float> interleaved;
};

} // namespace quorvex::tools
