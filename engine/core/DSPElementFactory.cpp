/*
 * Turns a type name into a new element. The built-in creator table is consulted first, so an
 * extension cannot take over a built-in name. After that, each added extension is asked in
 * insertion order, and the first one whose canCreate accepts the name creates the element.
 */
#include "engine/core/DSPElementFactory.h"

#include "engine/core/PluginDSPElementFactory.h"
#include "engine/core/QELException.h"
#include "engine/elements/BuiltInElementTypes.h"

namespace qel {

DSPElementFactory::DSPElementFactory() = default;

void DSPElementFactory::addFactory(const std::shared_ptr<PluginDSPElementFactory>& factory) {
    // A null factory is ignored, so create never meets a null extension.
    if (factory) extensions.push_back(factory);
}

Filter* DSPElementFactory::create(const std::string& typeName) const {
    const auto& builtIn = builtInElementCreators();
    auto found = builtIn.find(typeName);
    if (found != builtIn.end()) return found->second();
    for (const auto& extension : extensions)
        if (extension->canCreate(typeName)) return extension->create(typeName);
    throw QELException("Unknown element type: " + typeName);
}

} // namespace qel
