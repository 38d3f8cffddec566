/*
 * Finds the module's bundle, either from a settable override or from the file the dynamic loader
 * reports for this code. It then reads a named resource from the bundle's Resources folder into
 * the FileReader data, after checking the name and that the path is a regular file.
 */
#include "engine/io/DllResourceReader.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <iostream>
#include <memory>
#include <vector>

#include "engine/core/InvalidArgumentException.h"
#include "engine/core/QELException.h"
#include "engine/core/Util.h"
#include "engine/io/FileCloser.h"

namespace qel {

namespace {

// A function-local static, so the override exists from its first use, whatever the order in which
// statics are initialised.
std::string& bundleRootOverride() {
    static std::string root;
    return root;
}

// Any object of this image: the loader names the file it was loaded from.
const char codeAnchor = 0;

// Drops the last '/' and what follows it: "a/b" becomes "a", and a later call on "a" returns
// false.
bool cutLastComponent(std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return false;
    path.erase(slash);
    return true;
}

} // namespace

std::string DllResourceReader::getBundle() {
    if (!bundleRootOverride().empty()) return bundleRootOverride();
    Dl_info info{};
    // dladdr names the shared object that holds codeAnchor; a zero result or an empty name means
    // the location cannot be told.
    if (dladdr(&codeAnchor, &info) == 0 || info.dli_fname == nullptr || info.dli_fname[0] == '\0') return "";
    // <bundle>/Contents/<architecture>/<module>.so
    std::string path = info.dli_fname;
    // Three cuts remove the module file, the architecture folder and Contents, leaving the bundle
    // root.
    for (int cut = 0; cut < 3; ++cut) {
        if (!cutLastComponent(path)) {
            std::cout << "Could not determine bundle location." << std::endl;
            return "";
        }
    }
    return path;
}

void DllResourceReader::setBundleRoot(const std::string& root) { bundleRootOverride() = root; }

DllResourceReader::DllResourceReader(const std::string& name) {
    if (name.find('/') != std::string::npos || name.find('\0') != std::string::npos)
        throw InvalidArgumentException("DllResourceReader: Invalid resource name " + name);
    auto pieces = std::make_shared<std::vector<std::string>>();
    Util::splitToStrings(name, ".", pieces);
    const std::string bundle = getBundle();
    if (bundle.empty()) throw QELException("Could Not Locate bundle.");
    const std::string& resource = pieces->at(0);
    const std::string& type = pieces->at(1);

    const std::string path = bundle + "/Contents/Resources/" + resource + "." + type;
    // stat comes first, so a missing path or a directory is reported as an unlocatable resource
    // rather than as an open failure.
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        throw QELException("Cannot locate resource " + name);
    // errno is cleared so the number reported belongs to this fopen.
    errno = 0;
    // UniqueFile closes the file on every exit, including a throw from readWhole.
    UniqueFile file(std::fopen(path.c_str(), "rb"));
    if (!file) throw QELException("Cannot read file: " + path + " Error: " + toString(static_cast<int>(errno)));
    // An empty resource is empty data: what it means is the caller's to decide.
    readWhole(file.get(), path, "DllResourceReader: ", true);
}

DllResourceReader::~DllResourceReader() = default;

} // namespace qel
