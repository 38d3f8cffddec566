#pragma once

#include <memory>
#include <string>
#include <vector>

namespace qel {

class Filter;
class PluginDSPElementFactory;

// Creates signal elements by type name: the built-in element types first
// (exact, case-sensitive name), then each extension in the order added.
//
// Threading: extensions are added before the registry is handed to the
// driver; create runs on the thread that reads the description. The built-in
// table is read-only and may be read from any thread.
class DSPElementFactory {
public:
    DSPElementFactory();

    void addFactory(const std::shared_ptr<PluginDSPElementFactory>& factory);

    // A new, uninitialised element that the caller owns. Unknown names throw
    // QELException "Unknown element type: <name>".
    Filter* create(const std::string& typeName) const;

private:
    std::vector<std::shared_ptr<PluginDSPElementFactory>> extensions;
};

} // namespace qel
