#include "engine/circuit/TubeParameters.h"

#include <cmath>

#include "engine/core/InvalidArgumentException.h"
#include "engine/core/QELException.h"
#include "engine/core/Util.h"

namespace qel {

namespace tubeparameters {

const std::string& require(const PropertyMap& properties, const std::string& key, const std::string& owner) {
    auto found = properties.find(key);
    if (found == properties.end()) throw QELException(owner + ": " + key + " is not defined.");
    return found->second;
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

} // namespace tubeparameters

} // namespace qel
