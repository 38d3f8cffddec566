#pragma once

#include "engine/circuit/GainAmplifier.h"

namespace qel {

// An ideal differential amplifier: nodes positive input, negative input,
// output (none ground). It holds its output node at
// (v(positive) - v(negative))·Gain, with no current into its inputs.
// Property "Gain" (see GainAmplifier).
class IdealDifferentialAmplifier : public GainAmplifier {
public:
    IdealDifferentialAmplifier();
    ~IdealDifferentialAmplifier() override;

protected:
    void fillInputCoefficients(double* row) const override;
};

} // namespace qel
