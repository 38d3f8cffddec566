#pragma once

#include <filesystem>
#include <string>

// Where a test program finds the build's files (the bundle, its images) and
// the sources' (descriptions, stored references), whether CTest runs it or a
// developer runs it by hand from any folder.
//
// CTest hands every test QUORVEX_BINARY_DIR and QUORVEX_SOURCE_DIR; without
// them the build folder is the nearest folder above the running program that
// holds a CMakeCache.txt, and the source folder is the one that cache names.
class BuildFolders {
public:
    // Empty when neither the environment nor the program's place gives one.
    static std::filesystem::path binary();
    static std::filesystem::path source();

    // Empty when `path` exists; otherwise one sentence that names it, says
    // what it is (`what`) and how the folders were looked for.
    static std::string missing(const std::filesystem::path& path, const std::string& what);
};
