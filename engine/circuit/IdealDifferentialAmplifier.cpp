#include "engine/circuit/IdealDifferentialAmplifier.h"

namespace qel {

IdealDifferentialAmplifier::IdealDifferentialAmplifier() : GainAmplifier("IdealDifferentialAmplifier", 3, "three") {}

IdealDifferentialAmplifier::~IdealDifferentialAmplifier() = default;

double* IdealDifferentialAmplifier::getRhs(Eigen::VectorXd& x) {
    const IndexList& idx = *nodeIndices;
    rhs[2] = (x[idx[0]] - x[idx[1]]) * gain;
    return rhs.data();
}

} // namespace qel
