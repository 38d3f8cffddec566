#pragma once

#include "engine/circuit/Component.h"
#include "engine/circuit/StampBlock.h"

namespace qel {

// The ideal operational amplifier as a nullor: nodes first input, output,
// second input (the inputs may be ground, the output may not). One current
// unknown j enters the output node's equation (B = [[0], [1], [0]]), and the
// branch equation v(first input) - v(second input) = 0 (C = [[1, 0, -1]])
// makes the output supply whatever current holds the inputs equal. No input
// current flows. No properties.
class OpAmp : public Component {
public:
    OpAmp();
    ~OpAmp() override;

    void init(const std::string& name, const PropertyMap& properties, const std::shared_ptr<NameList>& nodeNames,
              MNAContext* context) override;
    // Nothing of it changes while the circuit runs.
    void checkControlledProperty(const std::string& name, bool vector) const override;
    double** getConductances() override;
    double** getB() override;
    double** getC() override;
    double** getD() override;
    double* getRhs(Eigen::VectorXd& x) override;
    int32_t getNumberOfCurrents() override;
    bool isNonlinear() override;
    double** getJacobian(Eigen::VectorXd& x) override;
    // Its output supplies whatever current the inputs need: an output
    // voltage against ground that no other source may impose too.
    bool getImposedVoltageNodes(std::string& positive, std::string& negative) override;

private:
    StampBlock incidence{3, 1};
    StampBlock branch{1, 3};
};

} // namespace qel
