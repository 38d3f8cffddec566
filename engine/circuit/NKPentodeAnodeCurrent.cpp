#include "engine/circuit/NKPentodeAnodeCurrent.h"

#include <cmath>

#include "engine/core/QELException.h"

namespace qel {

NKPentodeAnodeCurrent::NKPentodeAnodeCurrent() : gradientVector(std::make_shared<std::vector<double>>(3, 0.0)) {}

NKPentodeAnodeCurrent::~NKPentodeAnodeCurrent() = default;

void NKPentodeAnodeCurrent::setProperties(const PropertyMap& properties) {
    parameters.read(properties, "NKPentodeAnodeCurrent");
}

void NKPentodeAnodeCurrent::setProperty(const std::string&, double) {
    throw QELException("NKPentodeAnodeCurrent::setProperty is not yet implemented.");
}

NKPentodeAnodeCurrent::Terms NKPentodeAnodeCurrent::terms(double g, double s) const {
    Terms t;
    if (s == 0 || std::isnan(s)) return t;
    const double Kp = parameters.Kp;
    t.e = std::exp(Kp * (1.0 / parameters.mu + g / s));
    t.E1 = (s / Kp) * std::log(1.0 + t.e);
    return t;
}

double NKPentodeAnodeCurrent::anodeCurrent(double E1, double a) const {
    if (E1 < 0) return 0.0;
    return 2.0 * std::pow(E1, parameters.Ex) / parameters.Kg1 * std::atan(a / parameters.Kvb);
}

double NKPentodeAnodeCurrent::current(double Vg1k, double Vpk, double Vg2k) const {
    return static_cast<double>(anodeCurrent(terms(Vg1k, Vg2k).E1, Vpk));
}

double NKPentodeAnodeCurrent::dIdVg1k(double Vg1k, double Vpk, double Vg2k) const {
    const Terms t = terms(Vg1k, Vg2k);
    // Also E1 < 0 (s < 0), where the current is 0 for every g.
    if (!(t.E1 > 0)) return 0.0;
    const double Ia = anodeCurrent(t.E1, Vpk);
    return static_cast<double>(Ia * parameters.Ex / t.E1 * t.e / (1.0 + t.e));
}

double NKPentodeAnodeCurrent::dIdVpk(double Vg1k, double Vpk, double Vg2k) const {
    const Terms t = terms(Vg1k, Vg2k);
    if (t.E1 < 0) return 0.0;
    const double a = Vpk;
    const double ratio = a / parameters.Kvb;
    return static_cast<double>(2.0 * std::pow(t.E1, parameters.Ex) /
                               ((1.0 + ratio * ratio) * parameters.Kvb * parameters.Kg1));
}

double NKPentodeAnodeCurrent::dIdVg2k(double Vg1k, double Vpk, double Vg2k) const {
    const Terms t = terms(Vg1k, Vg2k);
    if (!(t.E1 > 0)) return 0.0;
    const double g = Vg1k;
    const double s = Vg2k;
    const double Ia = anodeCurrent(t.E1, Vpk);
    return static_cast<double>(Ia * parameters.Ex / t.E1 *
                               (std::log(1.0 + t.e) / parameters.Kp - (t.e / (1.0 + t.e)) * g / s));
}

const std::shared_ptr<std::vector<double>>& NKPentodeAnodeCurrent::gradient(double Vg1k, double Vpk, double Vg2k) {
    return writeGradient(gradientVector, Vg1k, Vpk, Vg2k);
}

bool NKPentodeAnodeCurrent::dependsOnVg1k() const { return true; }
bool NKPentodeAnodeCurrent::dependsOnVpk() const { return true; }
bool NKPentodeAnodeCurrent::dependsOnVg2k() const { return true; }

} // namespace qel
