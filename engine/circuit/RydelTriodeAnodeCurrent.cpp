/*
 * Evaluates Rydel's triode anode current and its two partial derivatives; all three are 0 wherever
 * b ≤ 0.
 */
#include "engine/circuit/RydelTriodeAnodeCurrent.h"

#include <cmath>

namespace qel {

double RydelTriodeAnodeFormula::current(const Parameters& p, double vg, double vp) {
    double b = vg + (vp + p[vC]) / p[mu];
    if (b <= 0) return 0.0;
    return p[G] * (1.0 + vg / p[vB]) * std::pow(b, 1.5);
}

void RydelTriodeAnodeFormula::gradient(const Parameters& p, double vg, double vp, double& dVgk, double& dVpk) {
    double b = vg + (vp + p[vC]) / p[mu];
    if (b <= 0) {
        dVgk = 0.0;
        dVpk = 0.0;
        return;
    }
    double root = std::sqrt(b);
    // Product rule on (1 + Vgk/vB)·b^1.5, using db/dVgk = 1 and db/dVpk = 1/mu.
    dVgk = p[G] * (std::pow(b, 1.5) / p[vB] + 1.5 * root * (1.0 + vg / p[vB]));
    dVpk = 1.5 * p[G] * (1.0 / p[mu]) * root * (1.0 + vg / p[vB]);
}

} // namespace qel
