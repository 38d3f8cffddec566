#include "engine/circuit/RydelTriodeAnodeCurrent.h"

#include <cmath>

#include "engine/circuit/TubeParameters.h"
#include "engine/core/QELException.h"
#include "engine/core/Util.h"

namespace qel {

namespace {
const std::string owner = "RydelTriodeAnodeCurrent";
}

RydelTriodeAnodeCurrent::RydelTriodeAnodeCurrent() = default;

RydelTriodeAnodeCurrent::~RydelTriodeAnodeCurrent() = default;

void RydelTriodeAnodeCurrent::setProperties(const PropertyMap& properties) {
    G = Util::stringToDouble(tubeparameters::require(properties, "G", owner));
    mu = Util::stringToDouble(tubeparameters::require(properties, "mu", owner));
    vB = Util::stringToDouble(tubeparameters::require(properties, "vB", owner));
    vC = Util::stringToDouble(tubeparameters::require(properties, "vC", owner));
    readGrid(properties, owner);

    tubeparameters::check("Triode", "G", G, false);
    tubeparameters::check("Triode", "mu", mu, true);
    tubeparameters::check("Triode", "vB", vB, true);
    tubeparameters::check("Triode", "vC", vC, false);
    validateGrid();
    inverseMu = 1.0 / mu;
    inverseVB = 1.0 / vB;
    prepareTables(owner, {G, mu, vB, vC});
}

void RydelTriodeAnodeCurrent::setProperty(const std::string&, scalar) {
    throw QELException("RydelTriodeAnodeCurrent::setProperty is not yet implemented.");
}

double RydelTriodeAnodeCurrent::formulaCurrent(double vg, double vp) const {
    double b = vg + (vp + vC) / mu;
    if (b <= 0) return 0.0;
    return G * (1.0 + vg / vB) * std::pow(b, 1.5);
}

void RydelTriodeAnodeCurrent::formulaGradient(double vg, double vp, double& dVgk, double& dVpk) const {
    double b = vg + (vp + vC) / mu;
    if (b <= 0) {
        dVgk = 0.0;
        dVpk = 0.0;
        return;
    }
    double root = std::sqrt(b);
    dVgk = G * (std::pow(b, 1.5) / vB + 1.5 * root * (1.0 + vg / vB));
    dVpk = 1.5 * G * inverseMu * root * (1.0 + vg / vB);
}

} // namespace qel
