#pragma once

#include "engine/circuit/TabulatedTriodeAnodeCurrent.h"

namespace qel {

// Koren's triode anode current:
//   E1 = (Vpk/Kp)·ln(1 + exp(Kp·((Vgk + Vct)/sqrt(Kvb + Vpk²) + 1/mu))),
//   Ia = 2·E1^Ex/Kg for E1 ≥ 0, else 0.
// Created by name ("NormanKoren") through TubeCurrentFactory.
class NKTriodeAnodeCurrent : public TabulatedTriodeAnodeCurrent {
public:
    NKTriodeAnodeCurrent();
    ~NKTriodeAnodeCurrent() override;

    void setProperties(const PropertyMap& properties) override;
    void setProperty(const std::string& name, double value) override;

protected:
    double formulaCurrent(double vg, double vp) const override;
    void formulaGradient(double vg, double vp, double& dVgk, double& dVpk) const override;

private:
    double Vct = 0;
    double Kp = 0;
    double Kvb = 0;
    double mu = 0;
    double Ex = 0;
    double Kg = 0;
};

} // namespace qel
