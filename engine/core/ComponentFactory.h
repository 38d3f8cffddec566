#pragma once

#include <memory>
#include <string>
#include <vector>

namespace qel {

class Component;
class PluginComponentFactory;

// Creates circuit components by type name: the built-in component types
// first (exact, case-sensitive name), then each extension in the order added.
//
// Threading: as DSPElementFactory.
class ComponentFactory {
public:
    ComponentFactory();

    void addFactory(const std::shared_ptr<PluginComponentFactory>& factory);

    // A new, uninitialised component that the caller owns. Unknown names throw
    // QELException "Unknown element type: <name>".
    Component* create(const std::string& typeName) const;

private:
    std::vector<std::shared_ptr<PluginComponentFactory>> extensions;
};

} // namespace qel
