#include "engine/circuit/NKPentodeScreenCurrent.h"

#include <cmath>

#include "engine/core/QELException.h"

namespace qel {

NKPentodeScreenCurrent::NKPentodeScreenCurrent() : gradientVector(std::make_shared<std::vector<scalar>>(3, 0.0f)) {}

NKPentodeScreenCurrent::~NKPentodeScreenCurrent() = default;

void NKPentodeScreenCurrent::setProperties(const PropertyMap& properties) {
    parameters.read(properties, "NKPentodeScreenCurrent");
}

void NKPentodeScreenCurrent::setProperty(const std::string&, scalar) {
    throw QELException("NKPentodeScreenCurrent::setProperty is not yet implemented.");
}

double NKPentodeScreenCurrent::base(scalar Vg1k, scalar Vg2k) const {
    return static_cast<double>(Vg1k) + static_cast<double>(Vg2k) / parameters.mu;
}

scalar NKPentodeScreenCurrent::current(scalar Vg1k, scalar, scalar Vg2k) const {
    const double b = base(Vg1k, Vg2k);
    if (!(b > 0)) return 0.0f;
    return static_cast<scalar>(std::pow(b, 1.5) / parameters.Kg2);
}

scalar NKPentodeScreenCurrent::dIdVg1k(scalar Vg1k, scalar, scalar Vg2k) const {
    const double b = base(Vg1k, Vg2k);
    if (!(b > 0)) return 0.0f;
    return static_cast<scalar>(1.5 * std::sqrt(b) / parameters.Kg2);
}

scalar NKPentodeScreenCurrent::dIdVpk(scalar, scalar, scalar) const { return 0.0f; }

scalar NKPentodeScreenCurrent::dIdVg2k(scalar Vg1k, scalar, scalar Vg2k) const {
    const double b = base(Vg1k, Vg2k);
    if (!(b > 0)) return 0.0f;
    return static_cast<scalar>(1.5 * std::sqrt(b) / (parameters.mu * parameters.Kg2));
}

const std::shared_ptr<std::vector<scalar>>& NKPentodeScreenCurrent::gradient(scalar Vg1k, scalar Vpk, scalar Vg2k) {
    std::vector<scalar>& d = *gradientVector;
    d[0] = dIdVg1k(Vg1k, Vpk, Vg2k);
    d[2] = dIdVg2k(Vg1k, Vpk, Vg2k);
    return gradientVector;
}

bool NKPentodeScreenCurrent::dependsOnVg1k() const { return true; }
bool NKPentodeScreenCurrent::dependsOnVpk() const { return false; }
bool NKPentodeScreenCurrent::dependsOnVg2k() const { return true; }

} // namespace qel
