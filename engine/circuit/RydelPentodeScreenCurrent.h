#pragma once

#include "engine/circuit/PentodeCurrent.h"

namespace qel {

// Rydel's pentode screen current, with b = Vg1k + Vg2k/v4 and
// r = (v5 + Vpk)/(Vpk + v6):  Is = K·r³·b^1.5 for b > 0, else 0.
// Created by name ("Rydel") through TubeCurrentFactory.
class RydelPentodeScreenCurrent : public PentodeCurrent {
public:
    RydelPentodeScreenCurrent();
    ~RydelPentodeScreenCurrent() override;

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
        double b = 0;  // Vg1k + Vg2k/v4
        double r = 0;  // (v5 + Vpk)/(Vpk + v6)
        double r3 = 0; // r³
    };
    Terms terms(double Vg1k, double Vpk, double Vg2k) const;

    double v4 = 0;
    double K = 0;
    double v5 = 0;
    double v6 = 0;
    std::shared_ptr<std::vector<double>> gradientVector;
};

} // namespace qel
