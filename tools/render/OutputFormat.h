#pragma once

#include <string>

namespace quorvex::tools {

// The sound file format an output file's name asks for, as libsndfile writes
// it: the container from the extension (the one libsndfile gives the
// container, in any letter case, also "aif", "ogg" and "mp3"; a name without
// an extension is a WAV file), the encoding 32-bit float where the container
// has it, else 24-bit integer, else the container's own (16-bit integer,
// Vorbis for Ogg, MPEG Layer III for MP3 where libsndfile can encode it).
class OutputFormat {
public:
    // The libsndfile format (container | encoding) for `path`, checked for the
    // channel count and rate. Throws RenderError naming the file, with the
    // extensions that are written, when libsndfile cannot write it.
    static int forPath(const std::string& path, int channels, int sampleRate);

    // The extensions forPath takes, lower case, sorted, comma-separated.
    static std::string knownExtensions();
};

} // namespace quorvex::tools
