/*
 * Writes and probes sound files through libsndfile directly. Both public writers pass their sample
 * type and the matching libsndfile frame writer to one template. That template opens the file,
 * writes all frames, closes it and only then checks the count. formatOf opens a file for reading
 * only to return the format libsndfile reports.
 */
#include "tests/tools/RawSoundFile.h"

#include <sndfile.h>

#include <stdexcept>

namespace quorvex::tools::test {

namespace {

template <typename Sample, typename WriteFrames>
void writeFrames(const std::string& path, int format, int channels, int sampleRate,
                 const std::vector<Sample>& interleaved, WriteFrames writeFramesTo) {
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) throw std::runtime_error("libsndfile cannot write " + path + ": " + sf_strerror(nullptr));
    // A frame is one sample per channel, so the count is the sample count divided by channels and
    // a partial trailing frame is dropped; for example, 7 samples in stereo write 3 frames.
    const auto frames = static_cast<sf_count_t>(interleaved.size() / static_cast<std::size_t>(channels));
    const sf_count_t written = writeFramesTo(file, interleaved.data(), frames);
    // Closing before checking the count means a short write throws without leaving the file handle
    // open.
    sf_close(file);
    if (written != frames) throw std::runtime_error("libsndfile wrote a short " + path);
}

} // namespace

void RawSoundFile::writeFloat(const std::string& path, int format, int channels, int sampleRate,
                              const std::vector<float>& interleaved) {
    writeFrames(path, format, channels, sampleRate, interleaved, sf_writef_float);
}

void RawSoundFile::writeShort(const std::string& path, int format, int channels, int sampleRate,
                              const std::vector<short>& interleaved) {
    writeFrames(path, format, channels, sampleRate, interleaved, sf_writef_short);
}

int RawSoundFile::formatOf(const std::string& path) {
    SF_INFO info{};
    // A zeroed SF_INFO in read mode is filled by sf_open, including the container and subtype in
    // format.
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) throw std::runtime_error("libsndfile cannot read " + path + ": " + sf_strerror(nullptr));
    sf_close(file);
    return info.format;
}

} // namespace quorvex::tools::test
