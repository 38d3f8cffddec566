#pragma once

#include <array>
#include <memory>
#include <vector>

#include "engine/circuit/MNAEventListener.h"
#include "engine/circuit/VoltageSource.h"

namespace qel {

// The source through which a circuit input enters the circuit: its value is
// circuit input "InputNumber" (required, counting from 0) plus "DCOffset"
// (optional, volts; may change at run time). "UseFixedVoltage" as for every
// voltage source.
class VoltageInputSource : public VoltageSource, public MNAEventListener {
public:
    VoltageInputSource();
    ~VoltageInputSource() override;

    void init(const std::string& name, const PropertyMap& properties, const std::shared_ptr<NameList>& nodeNames,
              MNAContext* context) override;
    void setProperties(const PropertyMap& properties) override;
    void propertiesChanged(const PropertyMap& properties) override;
    void propertyChanged(const std::string& name, scalar value) override;
    void checkControlledProperty(const std::string& name, bool vector) const override;
    using VoltageSource::propertyChanged;
    double* getRhs(Eigen::VectorXd& x) override;

    void samplingRateChanged(double) override {}
    void solutionUpdated() override {}
    void analysisChanged(int32_t, int32_t) override {}

    // Takes the circuit's input vector (null when the circuit has no inputs). An input number outside it throws
    // InvalidArgumentException, so a description that wires a missing input
    // fails when the circuit is initialised.
    void bindInputs(const std::shared_ptr<std::vector<scalar>>& inputs);

    int32_t getInputNumber() const { return inputNumber; }

private:
    std::array<double, 3> rhs{0.0, 0.0, 0.0};
    double inputSample = 0.0;
    double dcOffset = 0.0;
    int32_t inputNumber = -1;
    std::shared_ptr<std::vector<scalar>> inputVector;
    bool inputTaken = false;
};

} // namespace qel
