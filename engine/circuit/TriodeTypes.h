#pragma once

#include <string>
#include <unordered_map>

#include "engine/core/Types.h"

namespace qel {

namespace triode {

// The built-in triode types by name ("12AX7", "12AY7"), each with its
// parameter texts for the Koren anode model and the power-law grid model.
// Built on first use, read-only afterwards.
const std::unordered_map<std::string, PropertyMap>& builtInTypes();

} // namespace triode

} // namespace qel
