#include "engine/circuit/IdealAmplifier.h"

namespace qel {

IdealAmplifier::IdealAmplifier() : GainAmplifier("IdealAmplifier", 2, "two") {}

IdealAmplifier::~IdealAmplifier() = default;

scalar* IdealAmplifier::getRhs(Eigen::VectorXf& x) {
    rhs[1] = gain * x[(*nodeIndices)[0]];
    return rhs.data();
}

} // namespace qel
