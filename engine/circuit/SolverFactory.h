#pragma once

#include <memory>
#include <string>

namespace qel {

class Solver;

// A new solver by its type name (exact, case-sensitive): "NewtonRaphson",
// "Linear", "SuccessiveApproximations", "SimplifiedNewton". Any other name
// throws QELException "Unknown solver type: <name>".
std::shared_ptr<Solver> createSolver(const std::string& type);

} // namespace qel
