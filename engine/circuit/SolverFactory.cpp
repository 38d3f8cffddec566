/*
 * Maps a solver type name to a new solver. Each call compares the name against four exact strings
 * in turn and returns a fresh shared instance of the matching class. Any other name throws
 * QELException.
 */
#include "engine/circuit/SolverFactory.h"

#include "engine/circuit/LinearSolver.h"
#include "engine/circuit/NewtonSolver.h"
#include "engine/circuit/SimplifiedNewtonSolver.h"
#include "engine/circuit/SuccessiveApproximationsSolver.h"
#include "engine/core/QELException.h"

namespace qel {

std::shared_ptr<Solver> createSolver(const std::string& type) {
    if (type == "NewtonRaphson") return std::make_shared<NewtonSolver>();
    if (type == "SuccessiveApproximations") return std::make_shared<SuccessiveApproximationsSolver>();
    if (type == "SimplifiedNewton") return std::make_shared<SimplifiedNewtonSolver>();
    if (type == "Linear") return std::make_shared<LinearSolver>();
    throw QELException("Unknown solver type: " + type);
}

} // namespace qel
