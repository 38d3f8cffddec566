#include "engine/circuit/RydelPentodeAnodeCurrent.h"

#include <cmath>

#include "engine/circuit/TubeParameters.h"
#include "engine/core/QELException.h"

namespace qel {

namespace {

const std::string owner = "RydelPentodeAnodeCurrent";

bool allZero(double g, double a, double s) {
    constexpr double tiny = 1e-15;
    return std::fabs(g) < tiny && std::fabs(a) < tiny && std::fabs(s) < tiny;
}

} // namespace

RydelPentodeAnodeCurrent::RydelPentodeAnodeCurrent()
    : gradientVector(std::make_shared<std::vector<double>>(3, 0.0)) {}

RydelPentodeAnodeCurrent::~RydelPentodeAnodeCurrent() = default;

void RydelPentodeAnodeCurrent::setProperties(const PropertyMap& properties) {
    const tubeparameters::Field fields[] = {{"G", &G, false},   {"v1", &v1, true},     {"v2", &v2, true},
                                            {"mu", &mu, true}, {"mu12", &mu12, true}, {"k3", &k3, false}};
    tubeparameters::readAll(properties, fields, owner);
    tubeparameters::checkAll(owner, fields);
}

void RydelPentodeAnodeCurrent::setProperty(const std::string&, double) {
    throw QELException("RydelPentodeAnodeCurrent::setProperty is not yet implemented.");
}

RydelPentodeAnodeCurrent::Terms RydelPentodeAnodeCurrent::terms(double g, double a, double s) const {
    Terms t;
    t.c = a + s / v1;
    t.d = 1.0 - g / v2;
    t.B = g + (s / mu12) * (a - k3 * g) / t.c + a / (mu * t.d);
    return t;
}

double RydelPentodeAnodeCurrent::current(double Vg1k, double Vpk, double Vg2k) const {
    if (allZero(Vg1k, Vpk, Vg2k)) return 0.0;
    const double B = terms(Vg1k, Vpk, Vg2k).B;
    if (!(B >= 0)) return 0.0;
    return static_cast<double>(G * std::pow(B, 1.5));
}

double RydelPentodeAnodeCurrent::dIdVg1k(double Vg1k, double Vpk, double Vg2k) const {
    const double g = Vg1k, a = Vpk, s = Vg2k;
    if (s == 0 || std::isnan(s)) return 0.0;
    const Terms t = terms(g, a, s);
    if (!(t.B > 0)) return 0.0;
    return static_cast<double>(1.5 * G * std::sqrt(t.B) *
                               (1.0 - k3 * s / (mu12 * t.c) + a / (v2 * mu * t.d * t.d)));
}

double RydelPentodeAnodeCurrent::dIdVpk(double Vg1k, double Vpk, double Vg2k) const {
    const double g = Vg1k, a = Vpk, s = Vg2k;
    if (allZero(g, a, s)) return 0.0;
    const Terms t = terms(g, a, s);
    if (!(t.B > 0)) return 0.0;
    return static_cast<double>(1.5 * G * std::sqrt(t.B) *
                               (s * (k3 * g - a) / (mu12 * t.c * t.c) + s / (mu12 * t.c) + 1.0 / (mu * t.d)));
}

double RydelPentodeAnodeCurrent::dIdVg2k(double Vg1k, double Vpk, double Vg2k) const {
    const double g = Vg1k, a = Vpk, s = Vg2k;
    if (s == 0 || std::isnan(s)) return 0.0;
    const Terms t = terms(g, a, s);
    if (!(t.B > 0)) return 0.0;
    return static_cast<double>(1.5 * G * std::sqrt(t.B) *
                               ((a - k3 * g) / (mu12 * t.c) - s * (a - k3 * g) / (v1 * mu12 * t.c * t.c)));
}

const std::shared_ptr<std::vector<double>>& RydelPentodeAnodeCurrent::gradient(double Vg1k, double Vpk, double Vg2k) {
    return writeGradient(gradientVector, Vg1k, Vpk, Vg2k);
}

bool RydelPentodeAnodeCurrent::dependsOnVg1k() const { return true; }
bool RydelPentodeAnodeCurrent::dependsOnVpk() const { return true; }
bool RydelPentodeAnodeCurrent::dependsOnVg2k() const { return true; }

} // namespace qel
