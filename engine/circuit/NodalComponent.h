#pragma once

#include "engine/circuit/Component.h"

namespace qel {

// A linear component that stamps only between its own nodes: no current
// unknowns, no incidence blocks, no Jacobian, and no right-hand side unless
// the kind adds one (then it answers hasRhs too).
class NodalComponent : public Component {
public:
    scalar** getB() override { return nullptr; }
    scalar** getC() override { return nullptr; }
    scalar** getD() override { return nullptr; }
    scalar* getRhs(Eigen::VectorXf&) override { return nullptr; }
    int32_t getNumberOfCurrents() override { return 0; }
    bool isNonlinear() override { return false; }
    scalar** getJacobian(Eigen::VectorXf&) override { return nullptr; }
};

} // namespace qel
