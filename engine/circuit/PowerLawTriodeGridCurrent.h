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
    void setProperty(const std::string& name, double value) override;
    double current(double Vgk, double Vpk) const override;
    const std::shared_ptr<std::vector<double>>& gradient(double Vgk, double Vpk) override;
    bool dependsOnVgk() const override;
    bool dependsOnVpk() const override;
    double dIdVgk(double Vgk, double Vpk) const override;
    double dIdVpk(double Vgk, double Vpk) const override;

    const PowerLawGridCurrent& model() const;

private:
    PowerLawGridCurrent grid;
    std::shared_ptr<std::vector<double>> gradientVector;
};

} // namespace qel
