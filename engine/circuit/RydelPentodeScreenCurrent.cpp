/*
 * Evaluates Rydel's pentode screen current and its derivatives. Nothing flows and every derivative
 * stays 0 unless b > 0, which also excludes a NaN b.
 */
#include "engine/circuit/RydelPentodeScreenCurrent.h"

#include <cmath>

namespace qel {

PentodeCurrentValues RydelPentodeScreenFormula::evaluate(const Parameters& p, double g, double a, double s,
                                                         bool derivatives) {
    const double b = g + s / p[v4];
    const double r = (p[v5] + a) / (a + p[v6]);
    const double r3 = r * r * r;
    PentodeCurrentValues v;
    if (!(b > 0)) return v;
    v.current = p[K] * r3 * std::pow(b, 1.5);
    if (!derivatives) return v;
    v.dIdVg1k = 1.5 * p[K] * r3 * std::sqrt(b);
    // dr/dVpk = (v6 − v5)/(Vpk + v6)², so d(r³)/dVpk = 3r²·dr/dVpk = 3(r² − r³)/(Vpk + v6).
    v.dIdVpk = 3.0 * p[K] * std::pow(b, 1.5) * (r * r - r3) / (a + p[v6]);
    v.dIdVg2k = 1.5 * p[K] * r3 * std::sqrt(b) / p[v4];
    return v;
}

} // namespace qel
