#include "engine/circuit/NKTriodeAnodeCurrent.h"

#include <cmath>

namespace qel {

double NKTriodeAnodeFormula::current(const Parameters& p, double vg, double vp) {
    double S = std::sqrt(vp * vp + p[Kvb]);
    double e = std::exp(p[Kp] * ((vg + p[Vct]) / S + 1.0 / p[mu]));
    double E1 = (vp / p[Kp]) * std::log(1.0 + e);
    if (E1 < 0) return 0.0;
    return 2.0 * std::pow(E1, p[Ex]) / p[Kg];
}

void NKTriodeAnodeFormula::gradient(const Parameters& p, double vg, double vp, double& dVgk, double& dVpk) {
    double S = std::sqrt(vp * vp + p[Kvb]);
    double e = std::exp(p[Kp] * ((vg + p[Vct]) / S + 1.0 / p[mu]));
    double lnE = std::log(1.0 + e);
    double E1 = (vp / p[Kp]) * lnE;
    // At E1 = 0 (exp underflows deep in cut-off) both derivatives take their
    // limit 0 instead of 0·E1^(Ex-1), which is a NaN for Ex < 1.
    if (!(E1 > 0)) {
        dVgk = 0.0;
        dVpk = 0.0;
        return;
    }
    double power = std::pow(E1, p[Ex] - 1.0);
    dVgk = 2.0 * e * vp * (p[Ex] / p[Kg]) * power / ((1.0 + e) * S);
    dVpk = 2.0 * (p[Ex] / p[Kg]) * power *
           (lnE / p[Kp] - vp * vp * (vg + p[Vct]) * (e / (1.0 + e)) * std::pow(p[Kvb] + vp * vp, -1.5));
}

} // namespace qel
