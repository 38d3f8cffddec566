#pragma once

#include <array>

#include "engine/circuit/TriodeAnodeCurrentModel.h"

namespace qel {

// Rydel's triode anode current:
//   b = Vgk + (Vpk + vC)/mu,  Ia = G·(1 + Vgk/vB)·b^1.5 for b > 0, else 0.
struct RydelTriodeAnodeFormula {
    static constexpr const char* name = "RydelTriodeAnodeCurrent";
    enum Index { G, mu, vB, vC };
    static constexpr tubeparameters::Parameter parameters[] = {{"G", false}, {"mu", true}, {"vB", true}, {"vC", false}};
    using Parameters = std::array<double, std::size(parameters)>;
    static double current(const Parameters& p, double vg, double vp);
    static void gradient(const Parameters& p, double vg, double vp, double& dVgk, double& dVpk);
};

// Created by name ("Rydel") through TubeCurrentFactory.
class RydelTriodeAnodeCurrent final : public TriodeAnodeCurrentModel<RydelTriodeAnodeFormula> {};

} // namespace qel
