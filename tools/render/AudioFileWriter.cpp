#include "tools/render/AudioFileWriter.h"

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "engine/core/Util.h"
#include "tools/render/OutputFormat.h"
#include "tools/render/RenderError.h"

namespace quorvex::tools {

namespace {

// libsndfile's file calls, on the OutputFile: its writes are the ones that
// reach the disk, so none of them goes unseen.
OutputFile& outputOf(void* userData) { return *static_cast<OutputFile*>(userData); }

sf_count_t outputLength(void* userData) {
    struct stat status {};
    return ::fstat(outputOf(userData).descriptor(), &status) == 0 ? static_cast<sf_count_t>(status.st_size) : -1;
}

sf_count_t outputSeek(sf_count_t offset, int whence, void* userData) {
    return static_cast<sf_count_t>(::lseek(outputOf(userData).descriptor(), static_cast<off_t>(offset), whence));
}

sf_count_t outputRead(void* destination, sf_count_t count, void* userData) {
    auto* next = static_cast<char*>(destination);
    sf_count_t done = 0;
    while (done < count) {
        const ssize_t got = ::read(outputOf(userData).descriptor(), next + done, static_cast<std::size_t>(count - done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += got;
    }
    return done;
}

sf_count_t outputWrite(const void* source, sf_count_t count, void* userData) {
    if (count <= 0) return 0;
    return static_cast<sf_count_t>(outputOf(userData).write(source, static_cast<std::size_t>(count)));
}

sf_count_t outputTell(void* userData) { return outputSeek(0, SEEK_CUR, userData); }

} // namespace

SF_INFO AudioFileWriter::layout(const std::string& name, int format, std::size_t channels, double rate) {
    if (channels == 0) throw RenderError("cannot write output file " + inQuotes(name) + ": no channels");
    if (!(rate >= 1.0 && rate <= 2147483647.0))
        throw RenderError("cannot write output file " + inQuotes(name) + ": invalid sample rate " + qel::toString(rate));
    SF_INFO info{};
    info.samplerate = static_cast<int>(rate);
    info.channels = static_cast<int>(channels);
    info.format = format;
    return info;
}

AudioFileWriter::AudioFileWriter(const std::string& path, int askedFormat, std::size_t channelCount, double rate,
                                 std::optional<std::uint64_t> frames)
    : format(OutputFormat::forLength(path, askedFormat, static_cast<int>(channelCount), frames)),
      framesHeld(OutputFormat::maxFrames(format, static_cast<int>(channelCount))), output(path, "output file"),
      channels(channelCount) {
    // A failure from here on removes the temporary file with the OutputFile.
    SF_INFO info = layout(path, format, channels, rate);
    SF_VIRTUAL_IO io{&outputLength, &outputSeek, &outputRead, &outputWrite, &outputTell};
    file = sf_open_virtual(&io, SFM_WRITE, &info, &output);
    if (file == nullptr) fail(sf_strerror(nullptr));
    // An RF64 file in place of a WAV file is one only where WAV could not hold it.
    if (format != askedFormat) sf_command(file, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
    // libsndfile wraps a sample beyond full scale round to the other sign in
    // an integer encoding unless told to clip.
    const int subtype = askedFormat & SF_FORMAT_SUBMASK;
    if (subtype != SF_FORMAT_FLOAT && subtype != SF_FORMAT_DOUBLE) sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

AudioFileWriter::~AudioFileWriter() {
    if (file != nullptr) sf_close(file);
}

void AudioFileWriter::fail(const std::string& what) const {
    if (output.failed()) throw RenderError(output.failure());
    throw RenderError("cannot write output file " + inQuotes(output.path()) + ": " + what);
}

void AudioFileWriter::write(const AudioBuffer& chunk, std::size_t frames) {
    if (file == nullptr) fail("already finished");
    if (chunk.channelCount() != channels || chunk.frameCount() < frames) fail("the audio does not fit the file");
    if (frames > framesHeld - framesWritten)
        fail("the audio passes the " + std::to_string(framesHeld) + " frames " + OutputFormat::nameOf(format) +
             " can hold (RF64, Wave64 and CAF can); nothing was written");
    framesWritten += frames;
    interleaved.resize(frames * channels);
    for (std::size_t c = 0; c < channels; ++c) {
        const float* in = chunk.channel(c);
        for (std::size_t i = 0; i < frames; ++i) interleaved[i * channels + c] = in[i];
    }
    // Some encoders (MPEG) carry on past a failed write: the file's own record stops the render at once.
    if (sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(frames)) != static_cast<sf_count_t>(frames) ||
        output.failed())
        fail(sf_strerror(file));
}

void AudioFileWriter::complete() {
    if (file == nullptr) fail("already finished");
    SNDFILE* closing = file;
    file = nullptr;
    // Closing writes the last of the audio and the final header; a failure there is a failed write too.
    if (sf_close(closing) != 0 || output.failed()) fail("the final header could not be written");
    output.complete();
}

void AudioFileWriter::finish() {
    complete();
    output.commit();
}

} // namespace quorvex::tools
