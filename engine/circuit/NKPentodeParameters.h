#pragma once

#include <string>

#include "engine/core/Types.h"

namespace qel {

// The seven parameters of Koren's pentode model, shared by its anode and
// screen currents. Both read and check all seven, though the anode formula
// uses only Kp, Kvb, mu, Ex and Kg1, the screen formula only mu and Kg2, and
// Vct neither.
struct NKPentodeParameters {
    double Vct = 0;
    double Kp = 0;
    double Kvb = 0;
    double mu = 0;
    double Ex = 0;
    double Kg1 = 0;
    double Kg2 = 0;

    // Reads all seven in order (a missing one throws "<owner>: <name> is not
    // defined."), then checks them in the same order with the owner's name.
    void read(const PropertyMap& properties, const std::string& owner);
};

} // namespace qel
