#include "engine/circuit/TubeParameters.h"

#include <cmath>

#include "engine/core/InvalidArgumentException.h"
#include "engine/core/QELException.h"
#include "engine/core/Util.h"

namespace qel {

namespace tubeparameters {

PropertyMap withBuiltInType(const PropertyMap& properties, const std::unordered_map<std::string, PropertyMap>& types,
                            const std::string& kind) {
    PropertyMap merged = properties;
    auto type = properties.find("Type");
    if (type != properties.end()) {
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
    auto found = properties.find(key);
    if (found == properties.end()) throw QELException(owner + ": " + key + " is not defined.");
    return found->second;
}

double number(const PropertyMap& properties, const std::string& key, const std::string& owner) {
    return Util::stringToDouble(require(properties, key, owner));
}

const std::string* find(const PropertyMap& properties, const std::string& key) {
    auto found = properties.find(key);
    return found == properties.end() ? nullptr : &found->second;
}

void check(const std::string& device, const std::string& name, double value, bool dividesBy) {
    if (value < 0)
        throw InvalidArgumentException(device + ": " + name + " must be greater than or equal to 0. " + name + "=" +
                                       toString(value));
    // A NaN or infinite parameter turns every current into a NaN, and a zero
    // divisor into an infinity: refused here instead of at the first sample.
    if (!std::isfinite(value) || (dividesBy && value == 0))
        throw InvalidArgumentException(device + ": " + name + " must be a finite number" +
                                       (dividesBy ? " greater than 0. " : ". ") + name + "=" + toString(value));
}

void readAll(const PropertyMap& properties, std::span<const Field> fields, const std::string& owner) {
    for (const Field& field : fields) *field.value = number(properties, field.name, owner);
}

void checkAll(const std::string& device, std::span<const Field> fields) {
    for (const Field& field : fields) check(device, field.name, *field.value, field.dividesBy);
}

} // namespace tubeparameters

} // namespace qel
