#pragma once

#include "engine/circuit/NodalComponent.h"
#include "engine/circuit/StampBlock.h"

namespace qel {

// A potentiometer: nodes first end, wiper, second end. Its track R
// ("Resistance", required, > 0) is split by the wiper w ("Wiper", required,
// 0…1, held within 0.001…0.999) into R·w from the first end to the wiper and
// (1 - w)·R from the wiper to the second end. Only "Wiper" changes as a
// scalar property at run time.
class Potentiometer : public NodalComponent {
public:
    Potentiometer();
    ~Potentiometer() override;

    void init(const std::string& name, const PropertyMap& properties, const std::shared_ptr<NameList>& nodeNames,
              MNAContext* context) override;
    void propertiesChanged(const PropertyMap& properties) override;
    void propertyChanged(const std::string& name, scalar value) override;
    using NodalComponent::propertyChanged;
    scalar** getConductances() override;

    scalar getWiper() const { return wiper; }

private:
    void setProperties(const PropertyMap& properties);
    void setWiper(scalar value);

    StampBlock conductances{3, 3};
    scalar g1 = 0.0f;
    scalar g2 = 0.0f;
    scalar resistance = 0.0f;
    scalar wiper = 0.0f;
};

} // namespace qel
