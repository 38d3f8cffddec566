/*
 * Supplies the branch row's input coefficient, -Gain, so the row reads v(output) - Gain·v(input) =
 * 0.
 */
#include "engine/circuit/IdealAmplifier.h"

namespace qel {

IdealAmplifier::IdealAmplifier() : GainAmplifier("IdealAmplifier", 2, "two") {}

IdealAmplifier::~IdealAmplifier() = default;

void IdealAmplifier::fillInputCoefficients(double* row) const { row[0] = -gain; }

} // namespace qel
