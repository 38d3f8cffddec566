#pragma once

#include "engine/circuit/NodalComponent.h"
#include "engine/circuit/StampBlock.h"

namespace qel {

// A linear resistor between its two nodes: the conductance stamp
// [[G, -G], [-G, G]] with G = 1/R; R = 0 is a near short of 1e12 S in a
// description but refused from a control, and a resistance that is not a
// finite number is refused. Property "Resistance" (ohms, required).
class Resistor : public NodalComponent {
public:
    Resistor();
    ~Resistor() override;

    void init(const std::string& name, const PropertyMap& properties, const std::shared_ptr<NameList>& nodeNames,
              MNAContext* context) override;
    void propertiesChanged(const PropertyMap& properties) override;
    void propertyChanged(const std::string& name, scalar value) override;
    void checkControlledProperty(const std::string& name, bool vector) const override;
    using NodalComponent::propertyChanged;
    double** getConductances() override;

    double getConductance() const { return conductance; }

private:
    void setResistance(const PropertyMap& properties);
    // False for a negative resistance, which changes nothing; throws for one
    // that is not finite (or whose conductance is not).
    bool applyResistance(double resistance, bool changed);

    StampBlock conductances{2, 2};
    double conductance = 0.0;
};

} // namespace qel
