#include "engine/circuit/Solver.h"

#include "engine/circuit/MNAContext.h"
#include "engine/core/InvalidArgumentException.h"
#include "engine/core/OperationNotSupportedException.h"
#include "engine/core/Util.h"

namespace qel {

Solver::~Solver() = default;

void Solver::setProperty(const std::string& name, float) {
    throw OperationNotSupportedException("Solver: Cannot change the property " + name);
}

const std::string& Solver::requiredProperty(const PropertyMap& properties, const std::string& key,
                                            const std::string& prefix) {
    auto found = properties.find(key);
    if (found == properties.end()) throw InvalidArgumentException(prefix + key + " is not defined.");
    return found->second;
}

float Solver::positiveProperty(const PropertyMap& properties, const std::string& key, const std::string& shownAs,
                               const std::string& prefix) {
    const float value = static_cast<float>(Util::parseDouble(requiredProperty(properties, key, prefix)));
    if (!(value > 0))
        throw InvalidArgumentException(prefix + key + " must be greater than 0. " + shownAs + "=" + toString(value));
    return value;
}

int32_t Solver::maxIterationsProperty(const PropertyMap& properties, const std::string& prefix) {
    const int32_t value = Util::parseInt(requiredProperty(properties, "MaxIterations", prefix));
    if (value < 1)
        throw InvalidArgumentException(prefix + "MaxIterations must be greater than 0. MaxIterations=" +
                                       toString(value));
    return value;
}

} // namespace qel
