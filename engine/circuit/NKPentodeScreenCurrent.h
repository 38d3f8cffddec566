#pragma once

#include "engine/circuit/NKPentodeParameters.h"
#include "engine/circuit/PentodeCurrent.h"

namespace qel {

// Koren's pentode screen current: with b = Vg1k + Vg2k/mu,
//   Is = b^1.5/Kg2 for b > 0, else 0; the anode voltage plays no part.
// Created by name ("NormanKoren") through TubeCurrentFactory.
class NKPentodeScreenCurrent : public PentodeCurrent {
public:
    NKPentodeScreenCurrent();
    ~NKPentodeScreenCurrent() override;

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

private:
    double base(double Vg1k, double Vg2k) const;

    NKPentodeParameters parameters;
    std::shared_ptr<std::vector<double>> gradientVector;
};

} // namespace qel
