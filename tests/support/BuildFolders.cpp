#include "tests/support/BuildFolders.h"

#include <cstdlib>
#include <fstream>

namespace {

namespace fs = std::filesystem;

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

fs::path buildFolderAboveProgram() {
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    if (error) return {};
    for (fs::path folder = program.parent_path(); !folder.empty(); folder = folder.parent_path()) {
        if (fs::exists(folder / "CMakeCache.txt", error)) return folder;
        if (folder == folder.root_path()) break;
    }
    return {};
}

// The source folder a build was configured from, as its cache records it.
fs::path sourceFolderOf(const fs::path& build) {
    if (build.empty()) return {};
    std::ifstream cache(build / "CMakeCache.txt");
    const std::string key = "CMAKE_HOME_DIRECTORY:INTERNAL=";
    for (std::string line; std::getline(cache, line);)
        if (line.rfind(key, 0) == 0) return line.substr(key.size());
    return {};
}

} // namespace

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
    return "missing " + what + ": " + path.string() +
           " (folders from QUORVEX_BINARY_DIR and QUORVEX_SOURCE_DIR, which CTest sets, or else from the build "
           "folder that holds this test program and the sources its CMakeCache.txt names)";
}
