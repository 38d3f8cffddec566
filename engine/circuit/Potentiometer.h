#pragma once

#include "engine/circuit/NodalComponent.h"
#include "engine/circuit/StampBlock.h"

namespace qel {

// A potentiometer: nodes first end, wiper, second end. Its track R
// ("Resistance", required, > 0) is split by the wiper w ("Wiper", required,
// 0…1, held within 0.001…0.999) into R·w from the first end to the wiper and
// (1 - w)·R from the wiper to the second end. Only "Wiper" changes as a
// double property at run time.
class Potentiometer : public NodalComponent {
public:
    Potentiometer();
    ~Potentiometer() override;

    void init(const std::string& name, const PropertyMap& properties, const std::shared_ptr<NameList>& nodeNames,
              MNAContext* context) override;
    void propertiesChanged(const PropertyMap& properties) override;
    void propertyChanged(const std::string& name, scalar value) override;
    void checkControlledProperty(const std::string& name, bool vector) const override;
    using NodalComponent::propertyChanged;
    double** getConductances() override;

    double getWiper() const { return wiper; }

private:
    void setProperties(const PropertyMap& properties);
    void setWiper(double value);

    StampBlock conductances{3, 3};
    double g1 = 0.0;
    double g2 = 0.0;
    double resistance = 0.0;
    double wiper = 0.0;
};

} // namespace qel
