/*
 * Implements the name checks that run before any file is opened; each throws UsageError, and only
 * refuseAFolder looks at the file system.
 */
#include "tools/render/FileNames.h"

#include <strings.h>

#include <filesystem>

#include "tools/render/OutputFormat.h"
#include "tools/render/UsageError.h"

namespace quorvex::tools {

void FileNames::refuseAFolder(const std::string& path, const std::string& role, bool followLink) {
    if (path.empty()) throw UsageError(role + " name is empty");
    const std::string leaf = std::filesystem::path(path).filename().string();
    // filename() is empty when the path ends in a separator, so a name such as "out/" is refused
    // here without asking the file system.
    if (leaf.empty() || leaf == "." || leaf == "..")
        throw UsageError(role + " " + inQuotes(path) + " names a folder, not a file");
    std::error_code error;
    // The error code is not read: a path that does not exist yet gives a status that is not a
    // folder, so a new name passes.
    const auto status = followLink ? std::filesystem::status(path, error) : std::filesystem::symlink_status(path, error);
    if (std::filesystem::is_directory(status)) throw UsageError(role + " " + inQuotes(path) + " is a folder");
}

void FileNames::refuseAnImageNotNamedPng(const std::string& path, const std::string& role) {
    const std::string leaf = std::filesystem::path(path).filename().string();
    // The whole leaf is compared without regard to case, so ".PNG" is caught here, with a message
    // that asks for a name before the extension.
    if (::strcasecmp(leaf.c_str(), ".png") == 0)
        throw UsageError(role + " " + inQuotes(path) + ": the name is only the extension \"" + leaf +
                         "\"; give the " + role + " a name before it, such as \"" + role + ".png\"");
    if (OutputFormat::extensionOf(path) != "png")
        throw UsageError(role + " " + inQuotes(path) + ": the " + role +
                         " is a PNG image, and its name must end in \".png\"");
}

} // namespace quorvex::tools
