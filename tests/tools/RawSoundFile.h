#pragma once

#include <string>
#include <vector>

namespace quorvex::tools::test {

// Sound files written and inspected with libsndfile directly, so that what
// the render tool reads and writes is never checked against itself.
// Every call throws std::runtime_error when libsndfile refuses the file.
class RawSoundFile {
public:
    // Writes interleaved frames in a libsndfile format (SF_FORMAT_* container | subtype).
    static void writeFloat(const std::string& path, int format, int channels, int sampleRate,
                           const std::vector<float>& interleaved);
    static void writeShort(const std::string& path, int format, int channels, int sampleRate,
                           const std::vector<short>& interleaved);

    // The libsndfile format (container | subtype) of an existing file.
    static int formatOf(const std::string& path);
};

} // namespace quorvex::tools::test
