#pragma once

#include <cstdint>
#include <optional>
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
    // reading its header back. Throws naming the file: UsageError for an
    // extension not written (with the list of those that are), RenderError
    // for a rate or channel count the format cannot hold.
    static int forPath(const std::string& path, int channels, int sampleRate);

    // Throws forPath's UsageError for a name whose extension names no
    // format written; the name alone is looked at.
    static void checkName(const std::string& path);

    // Whether forPath refuses `path` for the rate alone: its format is
    // written, but not at that rate.
    static bool refusesRate(const std::string& path, int channels, int sampleRate);

    // The frames a file of the libsndfile `format` can hold at that channel
    // count, as its header counts them: WAV and AIFF keep the size of the
    // file in 32 bits (4 GiB and 7 bytes at most, the header included),
    // FLAC the number of frames in 36; the other formats written have no
    // such limit (the largest count there is).
    static std::uint64_t maxFrames(int format, int channels);

    // The format to open `path` with for a file of `frames` frames (nullopt
    // when the length is not known before writing) in `format` (from
    // forPath): `format` itself, or, for a WAV file whose length may pass
    // what WAV holds, RF64, which libsndfile writes as a plain WAV when it
    // stays small enough (SFC_RF64_AUTO_DOWNGRADE). Throws RenderError
    // naming the file when the format cannot hold that many frames.
    static int forLength(const std::string& path, int format, int channels, std::optional<std::uint64_t> frames);

    // The name messages give the container of a libsndfile `format` ("WAV", "AIFF", ...).
    static std::string nameOf(int format);

    // The extension of a path's file name, lower case, without the dot
    // (empty for none).
    static std::string extensionOf(const std::string& path);

    // The extensions forPath takes, lower case, sorted, comma-separated.
    static std::string knownExtensions();
};

} // namespace quorvex::tools
