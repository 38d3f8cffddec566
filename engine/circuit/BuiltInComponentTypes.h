#pragma once

#include <functional>
#include <string>
#include <unordered_map>

namespace qel {

class Component;

// The built-in component creators, by type name (exact, case-sensitive). Each
// creator returns a new, uninitialised component that the caller owns. Built
// on first use, read-only afterwards.
const std::unordered_map<std::string, std::function<Component*()>>& builtInComponentCreators();

} // namespace qel
