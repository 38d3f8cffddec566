#pragma once

#include "engine/circuit/NodalComponent.h"

namespace qel {

// What the ideal gain amplifiers share: a fixed node count with no node at
// ground, the last node held at a voltage the kind computes from the
// solver's estimate (getRhs), and "Gain" (required, atof), also changeable
// at run time. No conductance, no current unknown, no Jacobian.
class GainAmplifier : public NodalComponent {
public:
    // typeName names the kind in messages; countText spells the node count.
    GainAmplifier(const char* typeName, size_t nodeCount, const char* countText);
    ~GainAmplifier() override;

    void init(const std::string& name, const PropertyMap& properties, const std::shared_ptr<NameList>& nodeNames,
              MNAContext* context) override;
    void propertiesChanged(const PropertyMap& properties) override;
    void propertyChanged(const std::string& name, scalar value) override;
    void checkControlledProperty(const std::string& name, bool vector) const override;
    using NodalComponent::propertyChanged;
    double** getConductances() override;
    bool hasRhs() override;
    bool fixesNodeVoltage() override;

protected:
    double gain = 0;

private:
    void readGain(const PropertyMap& properties);

    const char* typeName;
    size_t nodeCount;
    const char* countText;
};

} // namespace qel
