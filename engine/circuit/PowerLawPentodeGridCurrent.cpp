/*
 * Adapts the single-voltage power-law grid current to the three-voltage pentode interface. Only
 * Vg1k is passed to the owned PowerLawGridCurrent; Vpk and Vg2k are ignored, and their derivatives
 * are reported as 0.
 */
#include "engine/circuit/PowerLawPentodeGridCurrent.h"

#include "engine/core/QELException.h"

namespace qel {

PowerLawPentodeGridCurrent::PowerLawPentodeGridCurrent()
    : grid(std::make_unique<PowerLawGridCurrent>()), gradientVector(std::make_shared<std::vector<double>>(3, 0.0)) {}

PowerLawPentodeGridCurrent::~PowerLawPentodeGridCurrent() = default;

// The table is built or shared by the wrapped model when the properties are applied.
void PowerLawPentodeGridCurrent::setProperties(const PropertyMap& properties) { grid->setProperties(properties); }

void PowerLawPentodeGridCurrent::setProperty(const std::string&, double) {
    throw QELException("PowerLawPentodeGridCurrent::setProperty is not yet implemented.");
}

double PowerLawPentodeGridCurrent::current(double Vg1k, double, double) const { return grid->current(Vg1k); }

// Only entry 0 is ever written; entries 1 and 2 keep the 0 set in the constructor, which matches
// dependsOnVpk and dependsOnVg2k being false.
const std::shared_ptr<std::vector<double>>& PowerLawPentodeGridCurrent::gradient(double Vg1k, double, double) {
    (*gradientVector)[0] = grid->dIdVgk(Vg1k);
    return gradientVector;
}

bool PowerLawPentodeGridCurrent::dependsOnVg1k() const { return true; }
bool PowerLawPentodeGridCurrent::dependsOnVpk() const { return false; }
bool PowerLawPentodeGridCurrent::dependsOnVg2k() const { return false; }

double PowerLawPentodeGridCurrent::dIdVg1k(double Vg1k, double, double) const { return grid->dIdVgk(Vg1k); }
double PowerLawPentodeGridCurrent::dIdVpk(double, double, double) const { return 0.0; }
double PowerLawPentodeGridCurrent::dIdVg2k(double, double, double) const { return 0.0; }

// This exposes the wrapped model, for example for its capped test or its table size.
const PowerLawGridCurrent& PowerLawPentodeGridCurrent::model() const { return *grid; }

} // namespace qel
