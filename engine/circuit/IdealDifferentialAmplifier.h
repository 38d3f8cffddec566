#pragma once

#include <array>

#include "engine/circuit/GainAmplifier.h"

namespace qel {

// An ideal differential amplifier: nodes positive input, negative input,
// output (none ground). It holds its output node at
// (v(positive) - v(negative))·Gain, recomputed from the solver's estimate at
// every right-hand-side build. Property "Gain" (see GainAmplifier).
class IdealDifferentialAmplifier : public GainAmplifier {
public:
    IdealDifferentialAmplifier();
    ~IdealDifferentialAmplifier() override;

    double* getRhs(Eigen::VectorXd& x) override;

private:
    std::array<double, 3> rhs{};
};

} // namespace qel
