/*
 * Finds the module's resource folder from the path of the loaded shared object, unless an override
 * folder has been set, and builds resource paths inside it.
 */
#include "platform/gui/BundleResources.h"

#include <dlfcn.h>

namespace VSTGUI {

namespace {

// A function-local static, made on first use; an empty string means no override.
std::string& overrideFolder() {
    static std::string folder;
    return folder;
}

std::string parentOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// dladdr on a function of this module gives the module's file. Two parents up is Contents, so
// /b/Contents/x86_64-linux/m.so yields /b/Contents/Resources. The result is empty when the lookup
// fails or the path has too few slashes.
std::string bundleFolder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&bundleFolder), &info) == 0 || info.dli_fname == nullptr)
        return {};
    const std::string contents = parentOf(parentOf(info.dli_fname));
    return contents.empty() ? std::string() : contents + "/Resources";
}

} // namespace

std::string BundleResources::directory() {
    if (!overrideFolder().empty())
        return overrideFolder();
    return bundleFolder();
}

void BundleResources::setDirectory(const std::string& folder) { overrideFolder() = folder; }

std::string BundleResources::pathOf(const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos || name.find("..") != std::string::npos)
        return {};
    const std::string folder = directory();
    return folder.empty() ? std::string() : folder + "/" + name;
}

} // namespace VSTGUI
