#pragma once

#include "engine/circuit/NKPentodeParameters.h"
#include "engine/circuit/PentodeCurrent.h"

namespace qel {

// Koren's pentode anode current, with g = Vg1k, a = Vpk, s = Vg2k:
//   E1 = (s/Kp)·ln(1 + exp(Kp·(1/mu + g/s)))   (0 when s = 0),
//   Ia = 2·E1^Ex/Kg1·atan(a/Kvb) for E1 ≥ 0, else 0.
// Deep in cut-off exp underflows and E1 is exactly 0: the derivatives by g
// and s then take their limit 0 instead of 0·E1^-1. Created by name
// ("NormanKoren") through TubeCurrentFactory.
class NKPentodeAnodeCurrent : public PentodeCurrent {
public:
    NKPentodeAnodeCurrent();
    ~NKPentodeAnodeCurrent() override;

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
    struct Terms {
        double e = 0;  // exp(Kp·(1/mu + g/s))
        double E1 = 0; // 0 when s is 0 or not a number
    };
    Terms terms(double g, double s) const;
    double anodeCurrent(double E1, double a) const;

    NKPentodeParameters parameters;
    std::shared_ptr<std::vector<double>> gradientVector;
};

} // namespace qel
