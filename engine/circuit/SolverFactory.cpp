#include "engine/circuit/SolverFactory.h"

#include "engine/circuit/LinearSolver.h"
#include "engine/circuit/NewtonSolver.h"
#include "engine/core/QELException.h"

namespace qel {

std::shared_ptr<Solver> createSolver(const std::string& type) {
    // The iterative kinds are known names, but until they exist a circuit
    // that asks for one must fail to load rather than be solved by another.
    if (type == "NewtonRaphson") return std::make_shared<NewtonSolver>();
    if (type == "SuccessiveApproximations" || type == "SimplifiedNewton")
        throw QELException("Solver type " + type + " is not available in this build.");
    if (type == "Linear") return std::make_shared<LinearSolver>();
    throw QELException("Unknown solver type: " + type);
}

} // namespace qel
