#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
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
// dropped before that leaves what was at the path as it was. complete()
// does all but the rename, for a file put in place together with another
// (OutputFile::commitTogether on outputFile()). Samples beyond full scale are
// clipped where the format holds integers.
//
// The length the file will have, when known, chooses the container where
// the format's header could not count it (see OutputFormat::forLength): a
// WAV file that may pass 4 GiB is written as RF64, which libsndfile leaves
// a WAV file (a JUNK chunk in the place of RF64's sizes) when it stays under
// 4 GiB; other formats are refused before anything is written. Audio beyond what the format holds (an input longer than it
// announced) fails the write, so no file whose header wrapped is committed.
//
// Main thread. Failures throw RenderError with a one-line message naming
// the file.
class AudioFileWriter {
public:
    // A file of the libsndfile `format` (see OutputFormat) at `path` that
    // will hold `frames` frames (nullopt: not known before writing).
    AudioFileWriter(const std::string& path, int format, std::size_t channels, double sampleRate,
                    std::optional<std::uint64_t> frames);
    ~AudioFileWriter();
    AudioFileWriter(const AudioFileWriter&) = delete;
    AudioFileWriter& operator=(const AudioFileWriter&) = delete;

    // The first `frames` frames of every channel of the chunk, which must
    // have the writer's channel count. Throws as soon as a write has failed.
    void write(const AudioBuffer& chunk, std::size_t frames);
    // Writes the final header, checks every write and flushes the file to disk.
    void complete();
    // Completes the file and renames it into place.
    void finish();
    // The file the audio goes to, for putting it in place with another.
    OutputFile& outputFile() { return output; }

private:
    // Checks the shape of the file; the SF_INFO to open it with.
    static SF_INFO layout(const std::string& name, int format, std::size_t channels, double sampleRate);
    // The failed write when there was one (the encoder's own text misleads
    // then), else "cannot write output file "PATH": WHAT".
    [[noreturn]] void fail(const std::string& what) const;

    // Chosen before the temporary file is made, so that a refusal leaves none.
    int format = 0;
    std::uint64_t framesHeld = 0;
    OutputFile output;
    sf_private_tag* file = nullptr;
    std::size_t channels = 0;
    std::uint64_t framesWritten = 0;
    std::vector<float> interleaved;
};

} // namespace quorvex::tools
