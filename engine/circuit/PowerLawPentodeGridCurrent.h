#pragma once

#include "engine/circuit/PentodeCurrent.h"
#include "engine/circuit/PowerLawGridCurrent.h"

namespace qel {

// The pentode's control-grid current: the power-law grid current of Vg1k;
// the anode and screen voltages play no part.
class PowerLawPentodeGridCurrent : public PentodeCurrent {
public:
    PowerLawPentodeGridCurrent();
    ~PowerLawPentodeGridCurrent() override;

    void setProperties(const PropertyMap& properties) override;
    void setProperty(const std::string& name, double value) override;
    double current(double Vg1k, double Vpk, double Vg2k) const override;
    const std::shared_ptr<std::vector<double>>& gradient(double Vg1k, double Vpk, double Vg2k) override;
    bool dependsOnVg1k() const override;
    bool dependsOnVpk() const override;
    bool dependsOnVg2k() const override;
    double dIdVg1k(double Vg1k, double Vpk, double Vg2k) const override;
    double dIdVpk(double Vg1k, double Vpk, double Vg2k) const override;
    double dIdVg2k(double Vg1k, double Vpk, double Vg2k) const override;

    const PowerLawGridCurrent& model() const;

private:
    std::unique_ptr<PowerLawGridCurrent> grid;
    std::shared_ptr<std::vector<double>> gradientVector;
};

} // namespace qel
