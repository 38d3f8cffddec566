#pragma once

#include <functional>
#include <string>
#include <unordered_map>

namespace qel {

class Filter;

// The built-in element creators, by type name (exact, case-sensitive). Each
// creator returns a new, uninitialised element that the caller owns. Built on
// first use, read-only afterwards.
const std::unordered_map<std::string, std::function<Filter*()>>& builtInElementCreators();

} // namespace qel
