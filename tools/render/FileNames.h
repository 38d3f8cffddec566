#pragma once

#include <string>

namespace quorvex::tools {

// What a name on a command line must be, judged from the name (and what the
// file system holds there) before any file is opened. Each rule throws
// UsageError with a one-line message that names the argument after its role
// ("input file", "plot", ...).
class FileNames {
public:
    // An empty name names nothing. A name that ends in a separator, "." or "..", or names a folder,
    // names no file to read or write. `followLink`: a symbolic link to a
    // folder counts as the folder (for a file that is read; an output's
    // link is never followed, and the output code refuses it as a link).
    static void refuseAFolder(const std::string& path, const std::string& role, bool followLink);

    // A PNG image's name ends in ".png" (any letter case): any other name
    // might be a sound file the user keeps, which the image would replace.
    // ".png" alone ends in ".png" but has nothing before its extension (a
    // hidden file, to the system).
    static void refuseAnImageNotNamedPng(const std::string& path, const std::string& role);
};

} // namespace quorvex::tools
