#include "engine/circuit/RydelPentodeScreenCurrent.h"

#include <cmath>

#include "engine/circuit/TubeParameters.h"
#include "engine/core/QELException.h"

namespace qel {

namespace {
const std::string owner = "RydelPentodeScreenCurrent";
}

RydelPentodeScreenCurrent::RydelPentodeScreenCurrent()
    : gradientVector(std::make_shared<std::vector<double>>(3, 0.0)) {}

RydelPentodeScreenCurrent::~RydelPentodeScreenCurrent() = default;

void RydelPentodeScreenCurrent::setProperties(const PropertyMap& properties) {
    v4 = tubeparameters::number(properties, "v4", owner);
    v5 = tubeparameters::number(properties, "v5", owner);
    v6 = tubeparameters::number(properties, "v6", owner);
    K = tubeparameters::number(properties, "K", owner);
    // K first; v4 divides the screen voltage.
    tubeparameters::check(owner, "K", K, false);
    tubeparameters::check(owner, "v4", v4, true);
    tubeparameters::check(owner, "v5", v5, false);
    tubeparameters::check(owner, "v6", v6, false);
}

void RydelPentodeScreenCurrent::setProperty(const std::string&, double) {
    throw QELException("RydelPentodeScreenCurrent::setProperty is not yet implemented.");
}

RydelPentodeScreenCurrent::Terms RydelPentodeScreenCurrent::terms(double Vg1k, double Vpk, double Vg2k) const {
    Terms t;
    t.b = static_cast<double>(Vg1k) + static_cast<double>(Vg2k) / v4;
    const double a = Vpk;
    t.r = (v5 + a) / (a + v6);
    t.r3 = t.r * t.r * t.r;
    return t;
}

double RydelPentodeScreenCurrent::current(double Vg1k, double Vpk, double Vg2k) const {
    const Terms t = terms(Vg1k, Vpk, Vg2k);
    if (!(t.b > 0)) return 0.0;
    return static_cast<double>(K * t.r3 * std::pow(t.b, 1.5));
}

double RydelPentodeScreenCurrent::dIdVg1k(double Vg1k, double Vpk, double Vg2k) const {
    const Terms t = terms(Vg1k, Vpk, Vg2k);
    if (!(t.b > 0)) return 0.0;
    return static_cast<double>(1.5 * K * t.r3 * std::sqrt(t.b));
}

double RydelPentodeScreenCurrent::dIdVpk(double Vg1k, double Vpk, double Vg2k) const {
    const Terms t = terms(Vg1k, Vpk, Vg2k);
    if (!(t.b > 0)) return 0.0;
    return static_cast<double>(3.0 * K * std::pow(t.b, 1.5) * (t.r * t.r - t.r3) / (static_cast<double>(Vpk) + v6));
}

double RydelPentodeScreenCurrent::dIdVg2k(double Vg1k, double Vpk, double Vg2k) const {
    const Terms t = terms(Vg1k, Vpk, Vg2k);
    if (!(t.b > 0)) return 0.0;
    return static_cast<double>(1.5 * K * t.r3 * std::sqrt(t.b) / v4);
}

const std::shared_ptr<std::vector<double>>& RydelPentodeScreenCurrent::gradient(double Vg1k, double Vpk, double Vg2k) {
    return writeGradient(gradientVector, Vg1k, Vpk, Vg2k);
}

bool RydelPentodeScreenCurrent::dependsOnVg1k() const { return true; }
bool RydelPentodeScreenCurrent::dependsOnVpk() const { return true; }
bool RydelPentodeScreenCurrent::dependsOnVg2k() const { return true; }

} // namespace qel
