#include "engine/circuit/NKPentodeAnodeCurrent.h"

#include <cmath>

namespace qel {

PentodeCurrentValues NKPentodeAnodeFormula::evaluate(const Parameters& p, double g, double a, double s,
                                                     bool derivatives) {
    using namespace nkpentode;
    // e = exp(Kp·(1/mu + g/s)); E1 is 0 when s is 0 or not a number.
    // Where e overflows (a grid far above a screen near the cathode, as
    // an operating-point search passes through), ln(1 + e) is its
    // exponent to the last bit, and e/(1 + e) is 1.
    double e = 0;
    double E1 = 0;
    double lnE = 0;
    double share = 0;
    if (!(s == 0 || std::isnan(s))) {
        const double z = p[Kp] * (1.0 / p[mu] + g / s);
        e = std::exp(z);
        const bool overflow = std::isinf(e);
        lnE = overflow ? z : std::log(1.0 + e);
        share = overflow ? 1.0 : e / (1.0 + e);
        E1 = (s / p[Kp]) * lnE;
    }
    PentodeCurrentValues v;
    v.current = E1 < 0 ? 0.0 : 2.0 * std::pow(E1, p[Ex]) / p[Kg1] * std::atan(a / p[Kvb]);
    if (!derivatives) return v;
    // Also E1 < 0 (s < 0), where the current is 0 for every g.
    if (E1 > 0) {
        v.dIdVg1k = std::isinf(e) ? v.current * p[Ex] / E1 : v.current * p[Ex] / E1 * e / (1.0 + e);
        // ln(1 + e)/Kp - share·g/s is 1/mu + g/s less g/s where e
        // overflows: formed as that difference it loses 1/mu to g/s at a
        // screen near the cathode. There it is 1/mu, plus what
        // e^-z = 1/e adds (ln(1 + 1/e)/Kp + g/s/(1 + e)), below rounding.
        const double bracket = std::isinf(e) ? 1.0 / p[mu] : lnE / p[Kp] - share * g / s;
        v.dIdVg2k = v.current * p[Ex] / E1 * bracket;
    }
    if (!(E1 < 0)) {
        const double ratio = a / p[Kvb];
        v.dIdVpk = 2.0 * std::pow(E1, p[Ex]) / ((1.0 + ratio * ratio) * p[Kvb] * p[Kg1]);
    }
    return v;
}

} // namespace qel
