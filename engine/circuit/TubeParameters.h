#pragma once

#include <string>

#include "engine/core/Types.h"

namespace qel {

// Reading and checking of tube model parameters, shared by the current models.
namespace tubeparameters {

// The text of a required property; a missing one throws QELException
// "<owner>: <key> is not defined.".
const std::string& require(const PropertyMap& properties, const std::string& key, const std::string& owner);

// Whether the map holds the key, and its text when it does.
const std::string* find(const PropertyMap& properties, const std::string& key);

// A model parameter must not be negative ("<device>: <name> must be greater
// than or equal to 0. <name>=<value>") and must be a finite number; one that
// a formula divides by (or raises zero to a negative power with) must also
// be above 0. Throws InvalidArgumentException.
void check(const std::string& device, const std::string& name, double value, bool dividesBy);

// The largest number of points one tube table may hold (each model keeps a
// few tables of this many floats).
constexpr double maxTablePoints = 4194304.0;

} // namespace tubeparameters

} // namespace qel
