#pragma once

#include <array>

#include "engine/circuit/TriodeAnodeCurrentModel.h"

namespace qel {

// Koren's triode anode current:
//   E1 = (Vpk/Kp)·ln(1 + exp(Kp·((Vgk + Vct)/sqrt(Kvb + Vpk²) + 1/mu))),
//   Ia = 2·E1^Ex/Kg for E1 ≥ 0, else 0.
struct NKTriodeAnodeFormula {
    static constexpr const char* name = "NKTriodeAnodeCurrent";
    enum Index { Vct, Kp, Kvb, mu, Ex, Kg };
    // Kp, mu and Kg divide; Ex = 0 would raise E1 = 0 to the power -1 in the derivatives.
    static constexpr tubeparameters::Parameter parameters[] = {{"Vct", false}, {"Kp", true}, {"Kvb", false},
                                                               {"mu", true},   {"Ex", true}, {"Kg", true}};
    using Parameters = std::array<double, std::size(parameters)>;
    static double current(const Parameters& p, double vg, double vp);
    static void gradient(const Parameters& p, double vg, double vp, double& dVgk, double& dVpk);
};

// Created by name ("NormanKoren") through TubeCurrentFactory.
class NKTriodeAnodeCurrent final : public TriodeAnodeCurrentModel<NKTriodeAnodeFormula> {};

} // namespace qel
