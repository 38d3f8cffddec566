#pragma once

#include "engine/core/PluginDSPElementFactory.h"
#include "engine/core/TypeRegistry.h"

namespace qel {

class Filter;

// Creates signal elements by type name: the built-in element types
// (engine/elements/BuiltInElementTypes.cpp) first, then each extension in the
// order added. See TypeRegistry for the rules and the threading. It sits
// beside the element types so that the engine core, below them, needs none of them.
class DSPElementFactory : public TypeRegistry<Filter, PluginDSPElementFactory> {
public:
    DSPElementFactory();
};

} // namespace qel
