#pragma once

#include "engine/circuit/Component.h"

namespace qel {

// A linear component that stamps only between its own nodes: no current
// unknowns, no incidence blocks, no Jacobian, and no right-hand side unless
// the kind adds one (then it answers hasRhs too).
class NodalComponent : public Component {
public:
    double** getB() override { return nullptr; }
    double** getC() override { return nullptr; }
    double** getD() override { return nullptr; }
    double* getRhs(Eigen::VectorXd&) override { return nullptr; }
    int32_t getNumberOfCurrents() override { return 0; }
    bool isNonlinear() override { return false; }
    double** getJacobian(Eigen::VectorXd&) override { return nullptr; }
};

} // namespace qel
