/*
 * Evaluates Koren's pentode screen current and, when asked, its slopes by grid and screen voltage.
 */
#include "engine/circuit/NKPentodeScreenCurrent.h"

#include <cmath>

namespace qel {

PentodeCurrentValues NKPentodeScreenFormula::evaluate(const Parameters& p, double g, double, double s,
                                                      bool derivatives) {
    using namespace nkpentode;
    const double b = g + s / p[mu];
    PentodeCurrentValues v;
    // A NaN b fails this test too, and gets the default values.
    if (!(b > 0)) return v;
    v.current = std::pow(b, 1.5) / p[Kg2];
    if (!derivatives) return v;
    v.dIdVg1k = 1.5 * std::sqrt(b) / p[Kg2];
    // The chain rule through b's s/mu term.
    v.dIdVg2k = 1.5 * std::sqrt(b) / (p[mu] * p[Kg2]);
    return v;
}

} // namespace qel
