#include "engine/circuit/PowerLawPentodeGridCurrent.h"

#include "engine/core/QELException.h"

namespace qel {

PowerLawPentodeGridCurrent::PowerLawPentodeGridCurrent()
    : grid(std::make_unique<PowerLawGridCurrent>()), gradientVector(std::make_shared<std::vector<scalar>>(3, 0.0f)) {}

PowerLawPentodeGridCurrent::~PowerLawPentodeGridCurrent() = default;

void PowerLawPentodeGridCurrent::setProperties(const PropertyMap& properties) { grid->setProperties(properties); }

void PowerLawPentodeGridCurrent::setProperty(const std::string&, scalar) {
    throw QELException("PowerLawPentodeGridCurrent::setProperty is not yet implemented.");
}

scalar PowerLawPentodeGridCurrent::current(scalar Vg1k, scalar, scalar) const { return grid->current(Vg1k); }

const std::shared_ptr<std::vector<scalar>>& PowerLawPentodeGridCurrent::gradient(scalar Vg1k, scalar, scalar) {
    (*gradientVector)[0] = grid->dIdVgk(Vg1k);
    return gradientVector;
}

bool PowerLawPentodeGridCurrent::dependsOnVg1k() const { return true; }
bool PowerLawPentodeGridCurrent::dependsOnVpk() const { return false; }
bool PowerLawPentodeGridCurrent::dependsOnVg2k() const { return false; }

scalar PowerLawPentodeGridCurrent::dIdVg1k(scalar Vg1k, scalar, scalar) const { return grid->dIdVgk(Vg1k); }
scalar PowerLawPentodeGridCurrent::dIdVpk(scalar, scalar, scalar) const { return 0.0f; }
scalar PowerLawPentodeGridCurrent::dIdVg2k(scalar, scalar, scalar) const { return 0.0f; }

const PowerLawGridCurrent& PowerLawPentodeGridCurrent::model() const { return *grid; }

} // namespace qel
