#include "tools/render/AudioFileWriter.h"

#include <sndfile.h>

#include "engine/core/Util.h"
#include "tools/render/RenderError.h"

namespace quorvex::tools {

namespace {
std::string inQuotes(const std::string& path) { return "\"" + path + "\""; }
} // namespace

AudioFileWriter::AudioFileWriter(const std::string& filePath, std::size_t channelCount, double rate)
    : path(filePath), channels(channelCount) {
    if (channels == 0) throw RenderError("cannot write " + inQuotes(path) + ": no channels");
    if (!(rate >= 1.0 && rate <= 2147483647.0))
        throw RenderError("cannot write " + inQuotes(path) + ": invalid sample rate " + qel::toString(rate));
    SF_INFO info{};
    info.samplerate = static_cast<int>(rate);
    info.channels = static_cast<int>(channels);
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) throw RenderError("cannot write output file " + inQuotes(path) + ": " + sf_strerror(nullptr));
}

AudioFileWriter::~AudioFileWriter() {
    if (file != nullptr) sf_close(file);
}

void AudioFileWriter::write(const AudioBuffer& chunk, std::size_t frames) {
    if (file == nullptr) throw RenderError("cannot write output file " + inQuotes(path) + ": already finished");
    if (chunk.channelCount() != channels || chunk.frameCount() < frames)
        throw RenderError("cannot write output file " + inQuotes(path) + ": the audio does not fit the file");
    interleaved.resize(frames * channels);
    for (std::size_t c = 0; c < channels; ++c) {
        const float* in = chunk.channel(c);
        for (std::size_t i = 0; i < frames; ++i) interleaved[i * channels + c] = in[i];
    }
    if (sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(frames)) != static_cast<sf_count_t>(frames))
        throw RenderError("cannot write output file " + inQuotes(path) + ": " + sf_strerror(file));
}

void AudioFileWriter::finish() {
    if (file == nullptr) return;
    SNDFILE* closing = file;
    file = nullptr;
    // Closing writes the final header sizes; a failure there is a failed write too.
    if (sf_close(closing) != 0) throw RenderError("cannot finish output file " + inQuotes(path));
}

} // namespace quorvex::tools
