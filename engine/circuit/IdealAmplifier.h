#pragma once

#include "engine/circuit/GainAmplifier.h"

namespace qel {

// An ideal voltage amplifier: nodes input, output (neither ground). It holds
// its output node at Gain·v(input), with no current into its input.
// Property "Gain" (see GainAmplifier).
class IdealAmplifier : public GainAmplifier {
public:
    IdealAmplifier();
    ~IdealAmplifier() override;

protected:
    void fillInputCoefficients(double* row) const override;
};

} // namespace qel
