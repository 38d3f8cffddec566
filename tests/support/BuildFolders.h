#pragma once

#include <filesystem>
#include <string>

// Where a test program finds the build's files (the bundle, its images) and
// the sources' (descriptions, stored references), whether CTest runs it or a
// developer runs it by hand from any folder.
//
// CTest hands every test QUORVEX_BINARY_DIR and QUORVEX_SOURCE_DIR; without
// them the build folder is the nearest folder above the running program whose
// CMakeCache.txt names the source tree the program was built from (so never
// the build of another project that this build sits in), and the source
// folder is that tree.
class BuildFolders {
public:
    // Empty when neither the environment nor the program's place gives one.
    static std::filesystem::path binary();
    static std::filesystem::path source();

    // Empty when `path` exists; otherwise one sentence that names it, says
    // what it is (`what`) and how the folders were looked for, or that no
    // build folder was found at all.
    static std::string missing(const std::filesystem::path& path, const std::string& what);

    // The nearest folder above `program` (a file) that holds a CMakeCache.txt
    // naming `sources` as its source tree; empty when there is none.
    static std::filesystem::path buildFolderAbove(const std::filesystem::path& program,
                                                  const std::filesystem::path& sources);
};
