/*
 * Puts -Gain at the first node and +Gain at the second, so the branch row reads v(output) -
 * Gain·(v(first) - v(second)) = 0.
 */
#include "engine/circuit/IdealDifferentialAmplifier.h"

namespace qel {

IdealDifferentialAmplifier::IdealDifferentialAmplifier() : GainAmplifier("IdealDifferentialAmplifier", 3, "three") {}

IdealDifferentialAmplifier::~IdealDifferentialAmplifier() = default;

void IdealDifferentialAmplifier::fillInputCoefficients(double* row) const {
    row[0] = -gain;
    row[1] = gain;
}

} // namespace qel
