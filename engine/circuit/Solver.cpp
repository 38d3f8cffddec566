#include "engine/circuit/Solver.h"

#include "engine/circuit/MNAContext.h"
#include "engine/core/InvalidArgumentException.h"
#include "engine/core/OperationNotSupportedException.h"
#include "engine/core/QELException.h"
#include "engine/core/RequiredProperty.h"
#include "engine/core/Util.h"

namespace qel {

Solver::~Solver() = default;

void Solver::setProperty(const std::string& name, double) { checkProperty(name); }

void Solver::checkProperty(const std::string& name) const {
    throw OperationNotSupportedException("Solver: Cannot change the property " + name);
}

void Solver::bindContext(const std::shared_ptr<MNAContext>& mnaContext, const char* solverName, bool propertiesSet) {
    context = mnaContext;
    if (!propertiesSet)
        throw QELException(std::string(solverName) + ": Properties must be set before calling init().");
    if (!context) throw QELException(std::string(solverName) + ": init without a context.");
}

void Solver::requireContext(const char* solverName) const {
    if (!context) throw QELException(std::string(solverName) + ": initMatrix before init.");
}

void Solver::requireSize(const Eigen::VectorXd& x, Eigen::Index n, const char* solverName) {
    if (x.size() != n)
        throw QELException(std::string(solverName) + ": the solution vector does not match the circuit's size.");
}

const std::string& Solver::requiredProperty(const PropertyMap& properties, const std::string& key,
                                            const std::string& prefix) {
    return RequiredProperty::read(properties, key, {.prefix = prefix});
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
    checkMaxIterationsLimit(value, prefix);
    return value;
}

void Solver::checkMaxIterationsLimit(int32_t value, const std::string& prefix) {
    if (value > maxIterationsLimit)
        throw InvalidArgumentException(prefix + "MaxIterations must be less than or equal to " +
                                       toString(maxIterationsLimit) + ". MaxIterations=" + toString(value));
}

} // namespace qel
