#pragma once

#include <string>

namespace quorvex::tools {

// The sound file format an output file's name asks for. Only formats whose
// round trip the tests check are written, each in one encoding: WAV (also a
// name without an extension), AIFF (".aiff", ".aif"), AU, CAF, Wave64 and
// RF64 as 32-bit float, FLAC as 24-bit integer, Ogg Vorbis (".ogg", ".oga")
// and MP3 (where libsndfile has an MPEG encoder). The extension is taken in
// any letter case.
class OutputFormat {
public:
    // The libsndfile format (container | encoding) for `path`, checked for
    // the channel count and rate by writing a short file in memory and
    // reading its header back. Throws RenderError naming the file: for an
    // extension not written (with the list of those that are), and for a
    // rate or channel count the format cannot hold.
    static int forPath(const std::string& path, int channels, int sampleRate);

    // The extensions forPath takes, lower case, sorted, comma-separated.
    static std::string knownExtensions();
};

} // namespace quorvex::tools
