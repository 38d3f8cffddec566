#pragma once

#include <string>
#include <unordered_map>

#include "engine/core/Types.h"

namespace qel {

namespace pentode {

// The built-in pentode types by name ("JJEL34", "5881", "GE6L6GC", "KT66",
// "GE6V6GT"), each with its parameter texts for the Koren anode and screen
// models and the power-law grid model. Built on first use, read-only
// afterwards.
const std::unordered_map<std::string, PropertyMap>& builtInTypes();

} // namespace pentode

} // namespace qel
