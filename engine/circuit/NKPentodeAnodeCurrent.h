#pragma once

#include "engine/circuit/NKPentodeParameters.h"
#include "engine/circuit/PentodeCurrentModel.h"

namespace qel {

// Koren's pentode anode current, with g = Vg1k, a = Vpk, s = Vg2k:
//   E1 = (s/Kp)·ln(1 + exp(Kp·(1/mu + g/s)))   (0 when s = 0),
//   Ia = 2·E1^Ex/Kg1·atan(a/Kvb) for E1 ≥ 0, else 0.
// Deep in cut-off exp underflows and E1 is exactly 0: the derivatives by g
// and s then take their limit 0 instead of 0·E1^-1.
struct NKPentodeAnodeFormula {
    static constexpr const char* name = "NKPentodeAnodeCurrent";
    static constexpr auto& parameters = nkpentode::parameters;
    using Parameters = PentodeParameterValues<NKPentodeAnodeFormula>;
    static constexpr bool dependsOn[] = {true, true, true};
    static PentodeCurrentValues evaluate(const Parameters& p, double g, double a, double s, bool derivatives);
};

// Created by name ("NormanKoren") through TubeCurrentFactory.
class NKPentodeAnodeCurrent final : public PentodeCurrentModel<NKPentodeAnodeFormula> {};

} // namespace qel
