/*
 * Evaluates Rydel's pentode anode current from the grid, plate and screen voltages and, on
 * request, its three partial derivatives.
 */
#include "engine/circuit/RydelPentodeAnodeCurrent.h"

#include <cmath>

namespace qel {

PentodeCurrentValues RydelPentodeAnodeFormula::evaluate(const Parameters& p, double g, double a, double s,
                                                        bool derivatives) {
    constexpr double tiny = 1e-15;
    // When all three voltages are within 1e-15 of zero, the current and the plate derivative stay
    // 0, because c = a + s/v1 is then near 0 and divides B's middle term.
    const bool allZero = std::fabs(g) < tiny && std::fabs(a) < tiny && std::fabs(s) < tiny;
    const double c = a + s / p[v1];
    const double d = 1.0 - g / p[v2];
    const double B = g + (s / p[mu12]) * (a - p[k3] * g) / c + a / (p[mu] * d);
    PentodeCurrentValues v;
    if (!allZero && B >= 0) v.current = p[G] * std::pow(B, 1.5);
    // Derivatives are formed only where B > 0, a test that also turns away a NaN B. Each
    // derivative is 1.5·G·√B times the derivative of B by that voltage.
    if (!derivatives || !(B > 0)) return v;
    const double root = 1.5 * p[G] * std::sqrt(B);
    // The derivatives by the grids are 0 without a screen voltage, the one
    // by the plate at the all-zero operating point.
    if (!(s == 0 || std::isnan(s))) {
        v.dIdVg1k = root * (1.0 - p[k3] * s / (p[mu12] * c) + a / (p[v2] * p[mu] * d * d));
        v.dIdVg2k = root * ((a - p[k3] * g) / (p[mu12] * c) - s * (a - p[k3] * g) / (p[v1] * p[mu12] * c * c));
    }
    if (!allZero)
        v.dIdVpk = root * (s * (p[k3] * g - a) / (p[mu12] * c * c) + s / (p[mu12] * c) + 1.0 / (p[mu] * d));
    return v;
}

} // namespace qel
