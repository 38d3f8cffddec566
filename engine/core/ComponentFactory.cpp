#include "engine/core/ComponentFactory.h"

#include "engine/circuit/BuiltInComponentTypes.h"
#include "engine/core/PluginComponentFactory.h"
#include "engine/core/QELException.h"

namespace qel {

ComponentFactory::ComponentFactory() = default;

void ComponentFactory::addFactory(const std::shared_ptr<PluginComponentFactory>& factory) {
    if (factory) extensions.push_back(factory);
}

Component* ComponentFactory::create(const std::string& typeName) const {
    const auto& builtIn = builtInComponentCreators();
    auto found = builtIn.find(typeName);
    if (found != builtIn.end()) return found->second();
    for (const auto& extension : extensions)
        if (extension->canCreate(typeName)) return extension->create(typeName);
    throw QELException("Unknown element type: " + typeName);
}

} // namespace qel
