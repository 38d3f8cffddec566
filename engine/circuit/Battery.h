#pragma once

#include <array>

#include "engine/circuit/VoltageSource.h"

namespace qel {

// A constant voltage source ("Voltage", volts, required; "UseFixedVoltage"
// optional). The voltage may change at run time; the form may not.
class Battery : public VoltageSource {
public:
    Battery();
    ~Battery() override;

    void init(const std::string& name, const PropertyMap& properties, const std::shared_ptr<NameList>& nodeNames,
              MNAContext* context) override;
    void setProperties(const PropertyMap& properties) override;
    void propertiesChanged(const PropertyMap& properties) override;
    void propertyChanged(const std::string& name, scalar value) override;
    void checkControlledProperty(const std::string& name, bool vector) const override;
    using VoltageSource::propertyChanged;
    double* getRhs(Eigen::VectorXd& x) override;

private:
    void fillRhs();

    std::array<double, 3> rhs{0.0, 0.0, 0.0};
    double voltage = 0.0;
};

} // namespace qel
