#pragma once

#include "engine/circuit/PentodeCurrentModel.h"
#include "engine/circuit/PowerLawGridCurrent.h"

namespace qel {

// The pentode's control-grid current: the power-law grid current of Vg1k;
// the anode and screen voltages play no part.
struct PowerLawPentodeGridFormula {
    static constexpr const char* name = "PowerLawPentodeGridCurrent";
    struct Parameters : PowerLawGridCurrent {
        void configure(const PropertyMap& properties) { setProperties(properties); }
    };
    static constexpr bool dependsOn[] = {true, false, false};
    static PentodeCurrentValues evaluate(const Parameters& grid, double g, double, double, bool derivatives) {
        PentodeCurrentValues v;
        v.current = grid.current(g);
        if (derivatives) v.dIdVg1k = grid.dIdVgk(g);
        return v;
    }
};

class PowerLawPentodeGridCurrent final : public PentodeCurrentModel<PowerLawPentodeGridFormula> {
public:
    const PowerLawGridCurrent& model() const { return parameters; }
};

} // namespace qel
