#include "engine/circuit/IdealAmplifier.h"

namespace qel {

IdealAmplifier::IdealAmplifier() : GainAmplifier("IdealAmplifier", 2, "two") {}

IdealAmplifier::~IdealAmplifier() = default;

double* IdealAmplifier::getRhs(Eigen::VectorXd& x) {
    rhs[1] = gain * x[(*nodeIndices)[0]];
    return rhs.data();
}

} // namespace qel
