#pragma once

#include "engine/circuit/PentodeCurrent.h"

namespace qel {

// Rydel's pentode anode current, with g = Vg1k, a = Vpk, s = Vg2k,
// c = a + s/v1 and d = 1 - g/v2:
//   B = g + (s/mu12)·(a - k3·g)/c + a/(mu·d),  Ia = G·B^1.5 for B ≥ 0, else 0,
// and 0 at the all-zero operating point. Created by name ("Rydel") through
// TubeCurrentFactory.
class RydelPentodeAnodeCurrent : public PentodeCurrent {
public:
    RydelPentodeAnodeCurrent();
    ~RydelPentodeAnodeCurrent() override;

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
        double c = 0; // Vpk + Vg2k/v1
        double d = 0; // 1 - Vg1k/v2
        double B = 0; // the base raised to 1.5
    };
    Terms terms(double g, double a, double s) const;

    double G = 0;
    double v1 = 0;
    double v2 = 0;
    double mu = 0;
    double mu12 = 0;
    double k3 = 0;
    std::shared_ptr<std::vector<double>> gradientVector;
};

} // namespace qel
