/*
 * Finds and creates per-user folders from environment variables and the user-dirs.dirs file, and
 * extends a path below them by checked names. Both public functions end in ensureFolder, which
 * creates missing parents and reports a failure as text in the caller's `error` instead of
 * throwing.
 */
#include "plugin/controller/UserFolders.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>

namespace {

// Unset and empty variables are treated alike, so HOME="" counts as no home folder.
std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

// XDG_MUSIC_DIR as user-dirs.dirs sets it: a line XDG_MUSIC_DIR="$HOME/..."
// or XDG_MUSIC_DIR="/absolute/path"; anything else is ignored.
std::optional<std::string> configuredMusicFolder(const std::string& home) {
    const std::string config = environment("XDG_CONFIG_HOME").value_or(home + "/.config");
    std::ifstream file(config + "/user-dirs.dirs");
    std::optional<std::string> found;
    std::string line;
    const std::string key = "XDG_MUSIC_DIR=";
    // Every line is scanned and a later valid line overwrites an earlier one; a missing or
    // unreadable file gives no lines and so nullopt.
    while (std::getline(file, line)) {
        const std::size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line.compare(start, key.size(), key) != 0) continue;
        std::string value = line.substr(start + key.size());
        if (value.size() < 2 || value.front() != '"') continue;
        const std::size_t close = value.find('"', 1);
        if (close == std::string::npos) continue;
        value = value.substr(1, close - 1);
        // With home "/home/u", "$HOME/Songs" becomes "/home/u/Songs" and "$HOME" alone becomes
        // "/home/u"; "$HOMES/x" is no $HOME prefix and, being relative, is ignored.
        if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/')) {
            found = home + value.substr(5);
        } else if (!value.empty() && value.front() == '/') {
            found = value;
        }
    }
    return found;
}

bool ensureFolder(const std::string& path, std::string& error) {
    std::error_code code;
    if (std::filesystem::is_directory(path, code)) return true;
    std::filesystem::create_directories(path, code);
    if (code) {
        error = code.message();
        return false;
    }
    // create_directories reports no error when the path already exists as a file, so this second
    // check turns that case into a failure.
    if (!std::filesystem::is_directory(path, code)) {
        error = "Not a directory";
        return false;
    }
    return true;
}

bool isPlainComponent(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

} // namespace

bool getUserBaseFolder(int32_t kind, std::string& path, std::string& error) {
    if (kind != 0 && kind != 1) {
        error = "Unknown folder kind " + std::to_string(kind);
        return false;
    }
    const std::optional<std::string> home = environment("HOME");
    std::string folder;
    if (kind == 1) {
        if (!home) {
            error = "No home folder (HOME is not set)";
            return false;
        }
        folder = configuredMusicFolder(*home).value_or(*home + "/Music");
    } else if (const auto data = environment("XDG_DATA_HOME")) {
        folder = *data;
    } else if (home) {
        folder = *home + "/.local/share";
    } else {
        error = "No home folder (HOME is not set)";
        return false;
    }
    // `path` is written only on success and keeps the caller's value otherwise.
    if (!ensureFolder(folder, error)) return false;
    path = folder;
    return true;
}

bool createDirectoryPath(std::string& path, const std::vector<std::string>& folders, std::string& error) {
    error.clear();
    // Every name is checked before any is appended, so a refused name leaves `path` untouched. For
    // "/base" and {"a", "b"} the folder made is "/base/a/b"; an empty list only ensures `path`
    // itself.
    for (const std::string& folder : folders) {
        if (!isPlainComponent(folder)) {
            error = "Invalid folder name: " + folder;
            return false;
        }
    }
    for (const std::string& folder : folders) path += "/" + folder;
    return ensureFolder(path, error);
}
