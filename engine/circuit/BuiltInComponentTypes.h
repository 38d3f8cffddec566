#pragma once

#include "engine/core/TypeRegistry.h"

namespace qel {

class Component;

// The built-in component creators, by type name (exact, case-sensitive). Each
// creator returns a new, uninitialised component that the caller owns. Built
// on first use, read-only afterwards.
const CreatorTable<Component>& builtInComponentCreators();

} // namespace qel
