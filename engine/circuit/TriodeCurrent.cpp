/*
 * Gives the base class's defaults: no model holds its value past a clamp, and evaluate combines
 * current and gradient.
 */
#include "engine/circuit/TriodeCurrent.h"

namespace qel {

TriodeCurrent::~TriodeCurrent() = default;

bool TriodeCurrent::holdsInVgk(double, double) const { return false; }

bool TriodeCurrent::holdsInVpk(double, double) const { return false; }

void TriodeCurrent::evaluate(double Vgk, double Vpk, double& value, double& dVgk, double& dVpk) {
    value = current(Vgk, Vpk);
    // Both entries are read at once, before another call to gradient overwrites the vector.
    const std::vector<double>& g = *gradient(Vgk, Vpk);
    dVgk = g[0];
    dVpk = g[1];
}

} // namespace qel
