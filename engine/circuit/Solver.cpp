#include "engine/circuit/Solver.h"

#include "engine/circuit/MNAContext.h"
#include "engine/core/OperationNotSupportedException.h"

namespace qel {

Solver::~Solver() = default;

void Solver::setProperty(const std::string& name, float) {
    throw OperationNotSupportedException("Solver: Cannot change the property " + name);
}

} // namespace qel
