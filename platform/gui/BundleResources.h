#pragma once

#include <string>

namespace VSTGUI {

// Where the module's named resources (images) are found: the "Resources"
// folder of the bundle that holds the module (<bundle>/Contents/Resources
// beside <bundle>/Contents/<arch>-linux/<module>.so). Tests and tools that
// run outside a bundle point it elsewhere with setDirectory. Main thread.
class BundleResources {
public:
    // The folder in use: the one set with setDirectory, else the bundle's.
    static std::string directory();
    // "" returns to the bundle's folder.
    static void setDirectory(const std::string& folder);
    // The path of the resource `name`; empty when the name could leave the
    // folder (a "/" or a ".." in it) or no folder is known.
    static std::string pathOf(const std::string& name);
};

} // namespace VSTGUI
