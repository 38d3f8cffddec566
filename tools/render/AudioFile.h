#pragma once

#include <string>

#include "tools/render/AudioBuffer.h"

namespace quorvex::tools {

// Whole sound files through libsndfile (AudioFileReader and AudioFileWriter
// take them in pieces). Both calls run on the caller's thread and
// throw RenderError with a one-line message naming the file on failure.
class AudioFile {
public:
    // Any format libsndfile reads; one buffer channel per file channel.
    static AudioBuffer read(const std::string& path);
    // A file of the libsndfile `format` (see OutputFormat) with the
    // buffer's channels and sample rate, written as AudioFileWriter writes.
    static void write(const std::string& path, const AudioBuffer& buffer, int format);
    // A 32-bit float WAV file, whatever the name.
    static void writeFloatWav(const std::string& path, const AudioBuffer& buffer);
};

} // namespace quorvex::tools
