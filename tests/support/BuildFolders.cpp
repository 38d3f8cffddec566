/*
 * Finds the build and source folders for a test program. Each one comes from an environment
 * variable when it is set. Otherwise the build folder is found by walking up from the running
 * program to the nearest folder whose CMakeCache.txt names the QUORVEX_SOURCE_TREE compiled in.
 * source() falls back to the source folder recorded in the cache of whatever binary() returns, and
 * missing() calls binary() to choose between its two messages.
 */
#include "tests/support/BuildFolders.h"

#include <cstdlib>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// The source tree this program was built from (CMakeLists.txt defines it).
const fs::path builtFrom = QUORVEX_SOURCE_TREE;

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

fs::path runningProgram() {
    std::error_code error;
    // Where /proc/self/exe can't be read, the path is empty and only the environment variables can
    // name the folders.
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path() : program;
}

// The source folder a build was configured from, as its cache records it.
fs::path sourceFolderOf(const fs::path& build) {
    if (build.empty()) return {};
    std::ifstream cache(build / "CMakeCache.txt");
    const std::string key = "CMAKE_HOME_DIRECTORY:INTERNAL=";
    // rfind from position 0 matches only at the start, so this is a prefix test. A cache that
    // can't be opened yields no lines and an empty result.
    for (std::string line; std::getline(cache, line);)
        if (line.rfind(key, 0) == 0) return line.substr(key.size());
    return {};
}

bool sameFolder(const fs::path& a, const fs::path& b) {
    std::error_code error;
    if (fs::equivalent(a, b, error)) return true;
    // equivalent reports an error when either folder is missing, so the fallback compares text.
    // Appending an empty part gives both paths a trailing separator, so /a/b and /a/b/ compare
    // equal.
    return (a / "").lexically_normal() == (b / "").lexically_normal();
}

fs::path buildFolderAboveProgram() {
    const fs::path program = runningProgram();
    return program.empty() ? fs::path() : BuildFolders::buildFolderAbove(program, builtFrom);
}

} // namespace

fs::path BuildFolders::buildFolderAbove(const fs::path& program, const fs::path& sources) {
    std::error_code error;
    for (fs::path folder = program.parent_path(); !folder.empty(); folder = folder.parent_path()) {
        if (fs::exists(folder / "CMakeCache.txt", error)) {
            const fs::path named = sourceFolderOf(folder);
            if (!named.empty() && sameFolder(named, sources)) return folder;
        }
        // The parent of a root is the root itself, so without this stop the loop would never end
        // for an absolute path.
        if (folder == folder.root_path()) break;
    }
    return {};
}

fs::path BuildFolders::binary() {
    const std::string given = environment("QUORVEX_BINARY_DIR");
    return given.empty() ? buildFolderAboveProgram() : fs::path(given);
}

fs::path BuildFolders::source() {
    const std::string given = environment("QUORVEX_SOURCE_DIR");
    return given.empty() ? sourceFolderOf(binary()) : fs::path(given);
}

std::string BuildFolders::missing(const fs::path& path, const std::string& what) {
    std::error_code error;
    if (fs::exists(path, error)) return {};
    if (binary().empty())
        return "no build folder found above this test program (" + runningProgram().string() +
               "): none of the folders above it holds a CMakeCache.txt that names the sources it was built from (" +
               builtFrom.string() + "), so the " + what + " was looked for at " + path.string() +
               "; run the program where its build put it, or set QUORVEX_BINARY_DIR and QUORVEX_SOURCE_DIR";
    return "missing " + what + ": " + path.string() +
           " (folders from QUORVEX_BINARY_DIR and QUORVEX_SOURCE_DIR, which CTest sets, or else from the build "
           "folder that holds this test program and the sources its CMakeCache.txt names)";
}
