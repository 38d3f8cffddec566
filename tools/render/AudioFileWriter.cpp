#include "tools/render/AudioFileWriter.h"

#include <sndfile.h>

#include "engine/core/Util.h"
#include "tools/render/RenderError.h"

namespace quorvex::tools {

SF_INFO AudioFileWriter::layout(const std::string& name, int format, std::size_t channels, double rate) {
    if (channels == 0) throw RenderError("cannot write " + inQuotes(name) + ": no channels");
    if (!(rate >= 1.0 && rate <= 2147483647.0))
        throw RenderError("cannot write " + inQuotes(name) + ": invalid sample rate " + qel::toString(rate));
    SF_INFO info{};
    info.samplerate = static_cast<int>(rate);
    info.channels = static_cast<int>(channels);
    info.format = format;
    return info;
}

AudioFileWriter::AudioFileWriter(const std::string& filePath, std::size_t channelCount, double rate)
    : path(filePath), channels(channelCount) {
    SF_INFO info = layout(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, channels, rate);
    file = sf_open(path.c_str(), SFM_WRITE, &info);
    opened(info.format);
}

AudioFileWriter::AudioFileWriter(int descriptor, const std::string& name, int format, std::size_t channelCount,
                                 double rate)
    : path(name), channels(channelCount) {
    SF_INFO info = layout(path, format, channels, rate);
    file = sf_open_fd(descriptor, SFM_WRITE, &info, SF_FALSE);
    opened(format);
}

void AudioFileWriter::opened(int format) {
    if (file == nullptr) throw RenderError("cannot write output file " + inQuotes(path) + ": " + sf_strerror(nullptr));
    // libsndfile wraps a sample beyond full scale round to the other sign in
    // an integer encoding unless told to clip.
    const int subtype = format & SF_FORMAT_SUBMASK;
    if (subtype != SF_FORMAT_FLOAT && subtype != SF_FORMAT_DOUBLE) sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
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
