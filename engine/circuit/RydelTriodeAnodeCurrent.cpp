#include "engine/circuit/RydelTriodeAnodeCurrent.h"

#include <cmath>

#include "engine/circuit/TubeParameters.h"
#include "engine/core/QELException.h"

namespace qel {

namespace {
const std::string owner = "RydelTriodeAnodeCurrent";
}

RydelTriodeAnodeCurrent::RydelTriodeAnodeCurrent() = default;

RydelTriodeAnodeCurrent::~RydelTriodeAnodeCurrent() = default;

void RydelTriodeAnodeCurrent::setProperties(const PropertyMap& properties) {
    const tubeparameters::Field fields[] = {{"G", &G, false}, {"mu", &mu, true}, {"vB", &vB, true}, {"vC", &vC, false}};
    tubeparameters::readAll(properties, fields, owner);
    readGrid(properties, owner);

    tubeparameters::checkAll("Triode", fields);
    validateGrid();
    inverseMu = 1.0 / mu;
    inverseVB = 1.0 / vB;
    prepareTables(owner, {G, mu, vB, vC});
}

void RydelTriodeAnodeCurrent::setProperty(const std::string&, double) {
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
