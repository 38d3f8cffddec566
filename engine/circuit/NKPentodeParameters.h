#pragma once

#include "engine/circuit/TubeParameters.h"

namespace qel {

// The seven parameters of Koren's pentode model, shared by its anode and
// screen currents. Both read and check all seven, though the anode formula
// uses only Kp, Kvb, mu, Ex and Kg1, the screen formula only mu and Kg2, and
// Vct neither. Kp, mu, Kg1 and Kg2 divide in the formulas, and so does Kvb in
// the anode current's plate derivative.
namespace nkpentode {

enum Index { Vct, Kp, Kvb, mu, Ex, Kg1, Kg2 };

inline constexpr tubeparameters::Parameter parameters[] = {{"Vct", false}, {"Kp", true},  {"Kvb", true},
                                                           {"mu", true},   {"Ex", false}, {"Kg1", true},
                                                           {"Kg2", true}};

} // namespace nkpentode

} // namespace qel
