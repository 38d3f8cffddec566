#pragma once

#include "engine/circuit/PowerLawGridCurrent.h"
#include "engine/circuit/TriodeCurrent.h"

namespace qel {

// The triode's grid current: the power-law grid current of Vgk; Vpk plays no part.
class PowerLawTriodeGridCurrent : public TriodeCurrent {
public:
    PowerLawTriodeGridCurrent();
    ~PowerLawTriodeGridCurrent() override;

    void setProperties(const PropertyMap& properties) override;
    void setProperty(const std::string& name, scalar value) override;
    scalar current(scalar Vgk, scalar Vpk) const override;
    const std::shared_ptr<std::vector<scalar>>& gradient(scalar Vgk, scalar Vpk) override;
    bool dependsOnVgk() const override;
    bool dependsOnVpk() const override;
    scalar dIdVgk(scalar Vgk, scalar Vpk) const override;
    scalar dIdVpk(scalar Vgk, scalar Vpk) const override;

    const PowerLawGridCurrent& model() const;

private:
    PowerLawGridCurrent grid;
    std::shared_ptr<std::vector<scalar>> gradientVector;
};

} // namespace qel
