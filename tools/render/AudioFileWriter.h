#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tools/render/AudioBuffer.h"
#include "tools/render/OutputFile.h"

struct sf_private_tag;
struct SF_INFO;

namespace quorvex::tools {

// A sound file written in pieces for the user, by the renderer and the
// test-signal tool alike: libsndfile encodes, and every byte it writes goes
// through an OutputFile (a temporary file beside the path), so that a write
// the encoder ignores still fails the file. finish() closes the encoder,
// refuses the file if any write failed, and renames it into place; a writer
// dropped before that leaves what was at the path as it was. Samples beyond
// full scale are clipped where the format holds integers.
//
// Main thread. Failures throw RenderError with a one-line message naming
// the file.
class AudioFileWriter {
public:
    // A file of the libsndfile `format` (see OutputFormat) at `path`.
    AudioFileWriter(const std::string& path, int format, std::size_t channels, double sampleRate);
    ~AudioFileWriter();
    AudioFileWriter(const AudioFileWriter&) = delete;
    AudioFileWriter& operator=(const AudioFileWriter&) = delete;

    // The first `frames` frames of every channel of the chunk, which must
    // have the writer's channel count. Throws as soon as a write has failed.
    void write(const AudioBuffer& chunk, std::size_t frames);
    // Writes the final header, checks every write and renames the file into place.
    void finish();

private:
    // Checks the shape of the file; the SF_INFO to open it with.
    static SF_INFO layout(const std::string& name, int format, std::size_t channels, double sampleRate);
    // The failed write when there was one (the encoder's own text misleads
    // then), else "cannot write output file "PATH": WHAT".
    [[noreturn]] void fail(const std::string& what) const;

    OutputFile output;
    sf_private_tag* file = nullptr;
    std::size_t channels = 0;
    std::vector<float> interleaved;
};

} // namespace quorvex::tools
