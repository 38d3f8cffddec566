#pragma once

#include <cstdint>
#include <memory>

namespace qel {

class Solver;

namespace analysis_type {
constexpr int32_t DC = 0;
constexpr int32_t AC = 1; // transient
} // namespace analysis_type

namespace initial_condition {
constexpr int32_t OperatingPoint = 0;
constexpr int32_t Zero = 1;
constexpr int32_t User = 2;
} // namespace initial_condition

// How a circuit is solved: the analysis type, for a transient analysis its
// initial condition, the solver of every sample and, for an operating-point
// start, the solver of that DC solve.
struct Analysis {
    int32_t analysisType = 0;
    int32_t initialCondition = 0;
    std::shared_ptr<Solver> solver;
    std::shared_ptr<Solver> dcSolver;
};

} // namespace qel
