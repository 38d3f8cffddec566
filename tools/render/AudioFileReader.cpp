#include "tools/render/AudioFileReader.h"

#include <sndfile.h>

#include <filesystem>

#include "tools/render/RenderError.h"

namespace quorvex::tools {

namespace {
std::string inQuotes(const std::string& path) { return "\"" + path + "\""; }
} // namespace

AudioFileReader::AudioFileReader(const std::string& filePath) : path(filePath) {
    std::error_code error;
    if (!std::filesystem::exists(path, error)) throw RenderError("input file " + inQuotes(path) + " does not exist");
    if (std::filesystem::is_directory(path, error)) throw RenderError("input file " + inQuotes(path) + " is a directory");

    SF_INFO info{};
    file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) throw RenderError("cannot read input file " + inQuotes(path) + ": " + sf_strerror(nullptr));
    if (info.channels <= 0 || info.samplerate <= 0) {
        sf_close(file);
        throw RenderError("input file " + inQuotes(path) + " has no usable channel layout or sample rate");
    }
    channels = static_cast<std::size_t>(info.channels);
    rate = static_cast<double>(info.samplerate);
    announced = info.frames > 0 ? static_cast<std::size_t>(info.frames) : 0;
}

AudioFileReader::~AudioFileReader() {
    if (file != nullptr) sf_close(file);
}

std::size_t AudioFileReader::read(AudioBuffer& chunk, std::size_t maxFrames) {
    if (chunk.channelCount() != channels || chunk.frameCount() < maxFrames)
        chunk = AudioBuffer(channels, maxFrames, rate);
    chunk.setSampleRate(rate);
    if (maxFrames == 0) return 0;
    interleaved.resize(maxFrames * channels);
    // The frame count in the header is not trusted: read until the file runs out.
    const sf_count_t got = sf_readf_float(file, interleaved.data(), static_cast<sf_count_t>(maxFrames));
    if (sf_error(file) != SF_ERR_NO_ERROR)
        throw RenderError("cannot read input file " + inQuotes(path) + ": " + sf_strerror(file));
    if (got <= 0) return 0;
    const auto frames = static_cast<std::size_t>(got);
    for (std::size_t c = 0; c < channels; ++c) {
        float* out = chunk.channel(c);
        for (std::size_t i = 0; i < frames; ++i) out[i] = interleaved[i * channels + c];
    }
    return frames;
}

} // namespace quorvex::tools
