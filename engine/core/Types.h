#pragma once

#include <string>
#include <unordered_map>

namespace qel {

// The engine's sample type.
using scalar = float;

// Property name to text value, as written in the descriptions.
using PropertyMap = std::unordered_map<std::string, std::string>;

} // namespace qel
