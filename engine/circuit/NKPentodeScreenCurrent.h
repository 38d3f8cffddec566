#pragma once

#include "engine/circuit/NKPentodeParameters.h"
#include "engine/circuit/PentodeCurrentModel.h"

namespace qel {

// Koren's pentode screen current: with b = Vg1k + Vg2k/mu,
//   Is = b^1.5/Kg2 for b > 0, else 0; the anode voltage plays no part.
struct NKPentodeScreenFormula {
    static constexpr const char* name = "NKPentodeScreenCurrent";
    static constexpr auto& parameters = nkpentode::parameters;
    using Parameters = PentodeParameterValues<NKPentodeScreenFormula>;
    static constexpr bool dependsOn[] = {true, false, true};
    static PentodeCurrentValues evaluate(const Parameters& p, double g, double a, double s, bool derivatives);
};

// Created by name ("NormanKoren") through TubeCurrentFactory.
class NKPentodeScreenCurrent final : public PentodeCurrentModel<NKPentodeScreenFormula> {};

} // namespace qel
