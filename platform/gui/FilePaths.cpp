/*
 * Two path helpers for save dialogs: one adds a missing extension, one tells whether a path may
 * already name something.
 */
#include "platform/gui/FilePaths.h"

#include <filesystem>
#include <system_error>

namespace VSTGUI {

std::string withExtensionIfNone(const std::string& path, const std::string& extension, const char* separators) {
    const size_t separator = path.find_last_of(separators);
    const size_t nameStart = separator == std::string::npos ? 0 : separator + 1;
    // Any dot in the last component counts, so "take." and ".profile" stay unchanged.
    if (path.find('.', nameStart) != std::string::npos)
        return path;
    return path + "." + extension;
}

bool pathMayExist(const std::string& path) {
    std::error_code error;
    // symlink_status makes a dangling link count as existing.
    return std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found;
}

} // namespace VSTGUI
