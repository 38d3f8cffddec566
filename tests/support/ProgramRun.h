#pragma once

#include <filesystem>
#include <string>
#include <vector>

// A program run as a user runs it: by its path, with its arguments and this
// process's environment, in a given folder, its two output streams caught.
struct ProgramRun {
    // The exit status; 128 + N for signal N; -1 when it could not be started.
    int status = -1;
    std::string output;
    // What it wrote to its error output, or why it could not be started.
    std::string errors;

    // An empty `folder` runs it in this process's.
    static ProgramRun of(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                         const std::filesystem::path& folder = {});
};
