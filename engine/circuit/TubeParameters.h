#pragma once

#include <span>
#include <string>
#include <unordered_map>

#include "engine/core/Types.h"

namespace qel {

// Reading and checking of tube model parameters, shared by the tube
// components and their current models.
namespace tubeparameters {

// The properties with the values of the built-in type named by "Type" (one
// of types) added; explicit properties win over the type's values. An
// unknown type throws InvalidArgumentException "Invalid built-in <kind>
// type: <type>".
PropertyMap withBuiltInType(const PropertyMap& properties, const std::unordered_map<std::string, PropertyMap>& types,
                            const std::string& kind);

// The current model named by the key's property, "NormanKoren" without one.
std::string modelName(const PropertyMap& properties, const std::string& key);

// The text of a required property; a missing one throws QELException
// "<owner>: <key> is not defined.".
const std::string& require(const PropertyMap& properties, const std::string& key, const std::string& owner);

// The number a required property holds (Util::stringToDouble); a missing
// one throws as require does.
double number(const PropertyMap& properties, const std::string& key, const std::string& owner);

// Whether the map holds the key, and its text when it does.
const std::string* find(const PropertyMap& properties, const std::string& key);

// A model parameter must not be negative ("<device>: <name> must be greater
// than or equal to 0. <name>=<value>") and must be a finite number; one that
// a formula divides by (or raises zero to a negative power with) must also
// be above 0. Throws InvalidArgumentException.
void check(const std::string& device, const std::string& name, double value, bool dividesBy);

// A model parameter as data: its property name, and whether a formula
// divides by it (see check). A model's parameters are a table of these and an
// array of as many values, in reading order.
struct Parameter {
    const char* name;
    bool dividesBy;
};

// Reads every parameter's number into the value at the same position (see
// number), in table order.
void readAll(const PropertyMap& properties, std::span<const Parameter> parameters, std::span<double> values,
             const std::string& owner);

// Checks the parameters (see check) under the device's name: those at the
// positions order lists, in that order, or all in table order when order is
// empty.
void checkAll(const std::string& device, std::span<const Parameter> parameters, std::span<const double> values,
              std::span<const int> order = {});

// The largest number of points one tube table may hold (each model keeps a
// few tables of this many floats).
constexpr double maxTablePoints = 4194304.0;

} // namespace tubeparameters

} // namespace qel
