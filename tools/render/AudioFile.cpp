#include "tools/render/AudioFile.h"

#include <sndfile.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <vector>

#include "engine/core/Util.h"
#include "tools/render/RenderError.h"

namespace quorvex::tools {

namespace {

struct SndfileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
using SndfileHandle = std::unique_ptr<SNDFILE, SndfileCloser>;

constexpr sf_count_t chunkFrames = 8192;

std::string inQuotes(const std::string& path) { return "\"" + path + "\""; }

} // namespace

AudioBuffer AudioFile::read(const std::string& path) {
    std::error_code error;
    if (!std::filesystem::exists(path, error)) throw RenderError("input file " + inQuotes(path) + " does not exist");
    if (std::filesystem::is_directory(path, error)) throw RenderError("input file " + inQuotes(path) + " is a directory");

    SF_INFO info{};
    SndfileHandle file(sf_open(path.c_str(), SFM_READ, &info));
    if (!file) throw RenderError("cannot read input file " + inQuotes(path) + ": " + sf_strerror(nullptr));
    if (info.channels <= 0 || info.samplerate <= 0)
        throw RenderError("input file " + inQuotes(path) + " has no usable channel layout or sample rate");

    const auto channels = static_cast<std::size_t>(info.channels);
    AudioBuffer buffer(channels, 0, static_cast<double>(info.samplerate));
    std::vector<float> interleaved(static_cast<std::size_t>(chunkFrames) * channels);
    // The frame count in the header is not trusted: some formats and streams
    // report none, so read until the file runs out.
    for (;;) {
        const sf_count_t got = sf_readf_float(file.get(), interleaved.data(), chunkFrames);
        if (got <= 0) break;
        const std::size_t start = buffer.frameCount();
        buffer.resizeFrames(start + static_cast<std::size_t>(got));
        for (std::size_t c = 0; c < channels; ++c) {
            float* out = buffer.channel(c) + start;
            for (sf_count_t i = 0; i < got; ++i) out[i] = interleaved[static_cast<std::size_t>(i) * channels + c];
        }
    }
    if (sf_error(file.get()) != SF_ERR_NO_ERROR)
        throw RenderError("cannot read input file " + inQuotes(path) + ": " + sf_strerror(file.get()));
    return buffer;
}

void AudioFile::writeFloatWav(const std::string& path, const AudioBuffer& buffer) {
    if (buffer.channelCount() == 0) throw RenderError("cannot write " + inQuotes(path) + ": no channels");
    const double rate = buffer.sampleRate();
    if (!(rate >= 1.0 && rate <= 2147483647.0))
        throw RenderError("cannot write " + inQuotes(path) + ": invalid sample rate " + qel::toString(rate));

    SF_INFO info{};
    info.samplerate = static_cast<int>(rate);
    info.channels = static_cast<int>(buffer.channelCount());
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SndfileHandle file(sf_open(path.c_str(), SFM_WRITE, &info));
    if (!file) throw RenderError("cannot write output file " + inQuotes(path) + ": " + sf_strerror(nullptr));

    const std::size_t channels = buffer.channelCount();
    const std::size_t frames = buffer.frameCount();
    std::vector<float> interleaved(static_cast<std::size_t>(chunkFrames) * channels);
    for (std::size_t start = 0; start < frames; start += static_cast<std::size_t>(chunkFrames)) {
        const std::size_t count = std::min(frames - start, static_cast<std::size_t>(chunkFrames));
        for (std::size_t c = 0; c < channels; ++c) {
            const float* in = buffer.channel(c) + start;
            for (std::size_t i = 0; i < count; ++i) interleaved[i * channels + c] = in[i];
        }
        if (sf_writef_float(file.get(), interleaved.data(), static_cast<sf_count_t>(count)) !=
            static_cast<sf_count_t>(count))
            throw RenderError("cannot write output file " + inQuotes(path) + ": " + sf_strerror(file.get()));
    }
    // Closing writes the final header sizes; a failure there is a failed write too.
    if (sf_close(file.release()) != 0) throw RenderError("cannot finish output file " + inQuotes(path));
}

} // namespace quorvex::tools
