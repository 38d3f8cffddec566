#pragma once

#include <array>

#include "engine/circuit/NodalComponent.h"

namespace qel {

// An ideal voltage amplifier: nodes input, output (neither ground). It holds
// its output node at Gain·v(input), recomputed from the solver's estimate at
// every right-hand-side build; no conductance, no current unknown, no
// Jacobian. Property "Gain" (required, atof), also changeable at run time.
class IdealAmplifier : public NodalComponent {
public:
    IdealAmplifier();
    ~IdealAmplifier() override;

    void init(const std::string& name, const PropertyMap& properties, const std::shared_ptr<NameList>& nodeNames,
              MNAContext* context) override;
    void propertiesChanged(const PropertyMap& properties) override;
    void propertyChanged(const std::string& name, scalar value) override;
    using NodalComponent::propertyChanged;
    scalar** getConductances() override;
    scalar* getRhs(Eigen::VectorXf& x) override;
    bool hasRhs() override;
    bool fixesNodeVoltage() override;

private:
    void readGain(const PropertyMap& properties);

    std::array<scalar, 2> rhs{};
    scalar gain = 0;
};

} // namespace qel
