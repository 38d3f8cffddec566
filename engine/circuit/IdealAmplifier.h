#pragma once

#include <array>

#include "engine/circuit/GainAmplifier.h"

namespace qel {

// An ideal voltage amplifier: nodes input, output (neither ground). It holds
// its output node at Gain·v(input), recomputed from the solver's estimate at
// every right-hand-side build. Property "Gain" (see GainAmplifier).
class IdealAmplifier : public GainAmplifier {
public:
    IdealAmplifier();
    ~IdealAmplifier() override;

    double* getRhs(Eigen::VectorXd& x) override;

private:
    std::array<double, 2> rhs{};
};

} // namespace qel
