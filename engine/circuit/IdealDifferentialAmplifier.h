#pragma once

#include <array>

#include "engine/circuit/NodalComponent.h"

namespace qel {

// An ideal differential amplifier: nodes positive input, negative input,
// output (none ground). It holds its output node at
// (v(positive) - v(negative))·Gain, recomputed from the solver's estimate at
// every right-hand-side build; no conductance, no current unknown, no
// Jacobian. Property "Gain" (required, atof), also changeable at run time.
class IdealDifferentialAmplifier : public NodalComponent {
public:
    IdealDifferentialAmplifier();
    ~IdealDifferentialAmplifier() override;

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

    std::array<scalar, 3> rhs{};
    scalar gain = 0;
};

} // namespace qel
