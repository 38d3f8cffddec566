/*
 * Helpers shared by the tube components and their current models: merging a built-in type beneath
 * explicit properties, reading required properties as text or numbers, and checking parameter
 * values. readAll and checkAll work over a parameter table and a value array in the same order, so
 * a model states its parameters once, as data. Failures surface as exceptions whose message starts
 * with the owner's or device's name.
 */
#include "engine/circuit/TubeParameters.h"

#include <cmath>

#include "engine/core/InvalidArgumentException.h"
#include "engine/core/QELException.h"
#include "engine/core/RequiredProperty.h"
#include "engine/core/Util.h"

namespace qel {

namespace tubeparameters {

PropertyMap withBuiltInType(const PropertyMap& properties, const std::unordered_map<std::string, PropertyMap>& types,
                            const std::string& kind) {
    // A copy, so the explicit properties are all present before any of the type's entries are
    // added.
    PropertyMap merged = properties;
    auto type = properties.find("Type");
    // Without "Type" the properties come back unchanged.
    if (type != properties.end()) {
        // insert leaves a key already present untouched, which is how explicit values win: with
        // Type 12AX7 and an explicit Kp of 500, Kp stays 500 and the type's other entries are
        // added.
        auto found = types.find(type->second);
        if (found == types.end()) throw InvalidArgumentException("Invalid built-in " + kind + " type: " + type->second);
        // Explicit properties win over the type's values.
        for (const auto& entry : found->second) merged.insert(entry);
    }
    return merged;
}

std::string modelName(const PropertyMap& properties, const std::string& key) {
    auto found = properties.find(key);
    return found == properties.end() ? std::string("NormanKoren") : Util::stringConverter(found->second);
}

const std::string& require(const PropertyMap& properties, const std::string& key, const std::string& owner) {
    const std::string prefix = owner + ": ";
    return RequiredProperty::read(properties, key, {.prefix = prefix}, RequiredProperty::Failure::plain);
}

double number(const PropertyMap& properties, const std::string& key, const std::string& owner) {
    // The text is converted at once, while the map that holds it is still alive.
    return Util::stringToDouble(require(properties, key, owner));
}

const std::string* find(const PropertyMap& properties, const std::string& key) {
    auto found = properties.find(key);
    // The pointer stays valid only as long as the entry stays in the map.
    return found == properties.end() ? nullptr : &found->second;
}

void check(const std::string& device, const std::string& name, double value, bool dividesBy) {
    // The negative test comes first, so -1 gets the "greater than or equal to 0" message even for
    // a divisor; NaN compares false here and falls through to the finite check.
    if (value < 0)
        throw InvalidArgumentException(device + ": " + name + " must be greater than or equal to 0. " + name + "=" +
                                       toString(value));
    // A NaN or infinite parameter turns every current into a NaN, and a zero
    // divisor into an infinity: refused here instead of at the first sample.
    if (!std::isfinite(value) || (dividesBy && value == 0))
        throw InvalidArgumentException(device + ": " + name + " must be a finite number" +
                                       (dividesBy ? " greater than 0. " : ". ") + name + "=" + toString(value));
}

void readAll(const PropertyMap& properties, std::span<const Parameter> parameters, std::span<double> values,
             const std::string& owner) {
    // values must hold at least as many entries as parameters; span indexing is unchecked.
    for (size_t i = 0; i < parameters.size(); ++i) values[i] = number(properties, parameters[i].name, owner);
}

void checkAll(const std::string& device, std::span<const Parameter> parameters, std::span<const double> values,
              std::span<const int> order) {
    // An empty order means every parameter in table order; otherwise only the listed positions are
    // checked, and a position listed twice is checked twice.
    if (order.empty()) {
        for (size_t i = 0; i < parameters.size(); ++i)
            check(device, parameters[i].name, values[i], parameters[i].dividesBy);
        return;
    }
    // The first failing parameter in this order throws, so the order decides which error a
    // description with several bad values reports.
    for (const int i : order) check(device, parameters[i].name, values[i], parameters[i].dividesBy);
}

} // namespace tubeparameters

} // namespace qel
