#include "engine/circuit/NKTriodeAnodeCurrent.h"

#include <cmath>

#include "engine/circuit/TubeParameters.h"
#include "engine/core/QELException.h"

namespace qel {

namespace {
const std::string owner = "NKTriodeAnodeCurrent";
}

NKTriodeAnodeCurrent::NKTriodeAnodeCurrent() = default;

NKTriodeAnodeCurrent::~NKTriodeAnodeCurrent() = default;

void NKTriodeAnodeCurrent::setProperties(const PropertyMap& properties) {
    // Kp, mu and Kg divide; Ex = 0 would raise E1 = 0 to the power -1 in the derivatives.
    const tubeparameters::Field fields[] = {{"Vct", &Vct, false}, {"Kp", &Kp, true}, {"Kvb", &Kvb, false},
                                            {"mu", &mu, true},    {"Ex", &Ex, true}, {"Kg", &Kg, true}};
    tubeparameters::readAll(properties, fields, owner);
    readGrid(properties, owner);

    tubeparameters::checkAll("Triode", fields);
    validateGrid();
    prepareTables(owner, {Vct, Kp, Kvb, mu, Ex, Kg});
}

void NKTriodeAnodeCurrent::setProperty(const std::string&, double) {
    throw QELException("NKTriodeAnodeCurrent::setProperty is not yet implemented.");
}

double NKTriodeAnodeCurrent::formulaCurrent(double vg, double vp) const {
    double S = std::sqrt(vp * vp + Kvb);
    double e = std::exp(Kp * ((vg + Vct) / S + 1.0 / mu));
    double E1 = (vp / Kp) * std::log(1.0 + e);
    if (E1 < 0) return 0.0;
    return 2.0 * std::pow(E1, Ex) / Kg;
}

void NKTriodeAnodeCurrent::formulaGradient(double vg, double vp, double& dVgk, double& dVpk) const {
    double S = std::sqrt(vp * vp + Kvb);
    double e = std::exp(Kp * ((vg + Vct) / S + 1.0 / mu));
    double lnE = std::log(1.0 + e);
    double E1 = (vp / Kp) * lnE;
    // At E1 = 0 (exp underflows deep in cut-off) both derivatives take their
    // limit 0 instead of 0·E1^(Ex-1), which is a NaN for Ex < 1.
    if (!(E1 > 0)) {
        dVgk = 0.0;
        dVpk = 0.0;
        return;
    }
    double power = std::pow(E1, Ex - 1.0);
    dVgk = 2.0 * e * vp * (Ex / Kg) * power / ((1.0 + e) * S);
    dVpk = 2.0 * (Ex / Kg) * power *
           (lnE / Kp - vp * vp * (vg + Vct) * (e / (1.0 + e)) * std::pow(Kvb + vp * vp, -1.5));
}

} // namespace qel
