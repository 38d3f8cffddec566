#pragma once

#include "engine/circuit/PentodeCurrentModel.h"

namespace qel {

// Rydel's pentode screen current, with b = Vg1k + Vg2k/v4 and
// r = (v5 + Vpk)/(Vpk + v6):  Is = K·r³·b^1.5 for b > 0, else 0.
struct RydelPentodeScreenFormula {
    static constexpr const char* name = "RydelPentodeScreenCurrent";
    enum Index { v4, v5, v6, K };
    // Read in this order, checked K first; v4 divides the screen voltage.
    static constexpr tubeparameters::Parameter parameters[] = {{"v4", true}, {"v5", false}, {"v6", false}, {"K", false}};
    static constexpr int checkOrder[] = {K, v4, v5, v6};
    using Parameters = PentodeParameterValues<RydelPentodeScreenFormula>;
    static constexpr bool dependsOn[] = {true, true, true};
    static PentodeCurrentValues evaluate(const Parameters& p, double g, double a, double s, bool derivatives);
};

// Created by name ("Rydel") through TubeCurrentFactory.
class RydelPentodeScreenCurrent final : public PentodeCurrentModel<RydelPentodeScreenFormula> {};

} // namespace qel
