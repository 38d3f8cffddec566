#pragma once

#include "engine/core/PluginComponentFactory.h"
#include "engine/core/TypeRegistry.h"

namespace qel {

class Component;

// Creates circuit components by type name: the built-in component types
// (engine/circuit/BuiltInComponentTypes.cpp) first, then each extension in
// the order added. See TypeRegistry for the rules and the threading. It sits
// beside the component types so that the engine core, below them, needs
// none of them.
class ComponentFactory : public TypeRegistry<Component, PluginComponentFactory> {
public:
    ComponentFactory();
};

} // namespace qel
