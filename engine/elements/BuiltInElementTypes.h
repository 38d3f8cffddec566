#pragma once

#include "engine/core/TypeRegistry.h"

namespace qel {

class Filter;

// The built-in element creators, by type name (exact, case-sensitive). Each
// creator returns a new, uninitialised element that the caller owns. Built on
// first use, read-only afterwards.
const CreatorTable<Filter>& builtInElementCreators();

} // namespace qel
