#pragma once

#include "engine/circuit/PentodeCurrentModel.h"

namespace qel {

// Rydel's pentode anode current, with g = Vg1k, a = Vpk, s = Vg2k,
// c = a + s/v1 and d = 1 - g/v2:
//   B = g + (s/mu12)·(a - k3·g)/c + a/(mu·d),  Ia = G·B^1.5 for B ≥ 0, else 0,
// and 0 at the all-zero operating point.
struct RydelPentodeAnodeFormula {
    static constexpr const char* name = "RydelPentodeAnodeCurrent";
    enum Index { G, v1, v2, mu, mu12, k3 };
    static constexpr tubeparameters::Parameter parameters[] = {{"G", false}, {"v1", true},   {"v2", true},
                                                               {"mu", true}, {"mu12", true}, {"k3", false}};
    using Parameters = PentodeParameterValues<RydelPentodeAnodeFormula>;
    static constexpr bool dependsOn[] = {true, true, true};
    static PentodeCurrentValues evaluate(const Parameters& p, double g, double a, double s, bool derivatives);
};

// Created by name ("Rydel") through TubeCurrentFactory.
class RydelPentodeAnodeCurrent final : public PentodeCurrentModel<RydelPentodeAnodeFormula> {};

} // namespace qel
