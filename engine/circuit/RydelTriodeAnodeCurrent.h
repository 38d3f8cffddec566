#pragma once

#include "engine/circuit/TabulatedTriodeAnodeCurrent.h"

namespace qel {

// Rydel's triode anode current:
//   b = Vgk + (Vpk + vC)/mu,  Ia = G·(1 + Vgk/vB)·b^1.5 for b > 0, else 0.
// Created by name ("Rydel") through TubeCurrentFactory.
class RydelTriodeAnodeCurrent : public TabulatedTriodeAnodeCurrent {
public:
    RydelTriodeAnodeCurrent();
    ~RydelTriodeAnodeCurrent() override;

    void setProperties(const PropertyMap& properties) override;
    void setProperty(const std::string& name, double value) override;

protected:
    double formulaCurrent(double vg, double vp) const override;
    void formulaGradient(double vg, double vp, double& dVgk, double& dVpk) const override;

private:
    double G = 0;
    double mu = 0;
    double inverseMu = 0;
    double vB = 0;
    double inverseVB = 0;
    double vC = 0;
};

} // namespace qel
