/*
 * Adapts the power-law grid current to a two-voltage interface (Vgk, Vpk) in which only Vgk
 * matters. Each call is forwarded to the owned PowerLawGridCurrent.
 */
#include "engine/circuit/PowerLawTriodeGridCurrent.h"

#include "engine/core/QELException.h"

namespace qel {

// The gradient vector holds [dI/dVgk, dI/dVpk] and starts at zero.
PowerLawTriodeGridCurrent::PowerLawTriodeGridCurrent()
    : gradientVector(std::make_shared<std::vector<double>>(2, 0.0)) {}

PowerLawTriodeGridCurrent::~PowerLawTriodeGridCurrent() = default;

void PowerLawTriodeGridCurrent::setProperties(const PropertyMap& properties) { grid.setProperties(properties); }

void PowerLawTriodeGridCurrent::setProperty(const std::string&, double) {
    throw QELException("PowerLawTriodeGridCurrent::setProperty is not yet implemented.");
}

double PowerLawTriodeGridCurrent::current(double Vgk, double) const { return grid.current(Vgk); }

// Only entry 0 is ever written, so the Vpk derivative stays 0, matching dependsOnVpk.
const std::shared_ptr<std::vector<double>>& PowerLawTriodeGridCurrent::gradient(double Vgk, double) {
    (*gradientVector)[0] = grid.dIdVgk(Vgk);
    return gradientVector;
}

bool PowerLawTriodeGridCurrent::dependsOnVgk() const { return true; }

bool PowerLawTriodeGridCurrent::dependsOnVpk() const { return false; }

double PowerLawTriodeGridCurrent::dIdVgk(double Vgk, double) const { return grid.dIdVgk(Vgk); }

double PowerLawTriodeGridCurrent::dIdVpk(double, double) const { return 0.0; }

const PowerLawGridCurrent& PowerLawTriodeGridCurrent::model() const { return grid; }

} // namespace qel
