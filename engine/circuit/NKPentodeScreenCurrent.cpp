#include "engine/circuit/NKPentodeScreenCurrent.h"

#include <cmath>

#include "engine/core/QELException.h"

namespace qel {

NKPentodeScreenCurrent::NKPentodeScreenCurrent() : gradientVector(std::make_shared<std::vector<double>>(3, 0.0)) {}

NKPentodeScreenCurrent::~NKPentodeScreenCurrent() = default;

void NKPentodeScreenCurrent::setProperties(const PropertyMap& properties) {
    parameters.read(properties, "NKPentodeScreenCurrent");
}

void NKPentodeScreenCurrent::setProperty(const std::string&, double) {
    throw QELException("NKPentodeScreenCurrent::setProperty is not yet implemented.");
}

double NKPentodeScreenCurrent::base(double Vg1k, double Vg2k) const {
    return static_cast<double>(Vg1k) + static_cast<double>(Vg2k) / parameters.mu;
}

double NKPentodeScreenCurrent::current(double Vg1k, double, double Vg2k) const {
    const double b = base(Vg1k, Vg2k);
    if (!(b > 0)) return 0.0;
    return static_cast<double>(std::pow(b, 1.5) / parameters.Kg2);
}

double NKPentodeScreenCurrent::dIdVg1k(double Vg1k, double, double Vg2k) const {
    const double b = base(Vg1k, Vg2k);
    if (!(b > 0)) return 0.0;
    return static_cast<double>(1.5 * std::sqrt(b) / parameters.Kg2);
}

double NKPentodeScreenCurrent::dIdVpk(double, double, double) const { return 0.0; }

double NKPentodeScreenCurrent::dIdVg2k(double Vg1k, double, double Vg2k) const {
    const double b = base(Vg1k, Vg2k);
    if (!(b > 0)) return 0.0;
    return static_cast<double>(1.5 * std::sqrt(b) / (parameters.mu * parameters.Kg2));
}

const std::shared_ptr<std::vector<double>>& NKPentodeScreenCurrent::gradient(double Vg1k, double Vpk, double Vg2k) {
    std::vector<double>& d = *gradientVector;
    d[0] = dIdVg1k(Vg1k, Vpk, Vg2k);
    d[2] = dIdVg2k(Vg1k, Vpk, Vg2k);
    return gradientVector;
}

bool NKPentodeScreenCurrent::dependsOnVg1k() const { return true; }
bool NKPentodeScreenCurrent::dependsOnVpk() const { return false; }
bool NKPentodeScreenCurrent::dependsOnVg2k() const { return true; }

} // namespace qel
