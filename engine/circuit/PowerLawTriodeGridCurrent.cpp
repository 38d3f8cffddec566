#include "engine/circuit/PowerLawTriodeGridCurrent.h"

#include "engine/core/QELException.h"

namespace qel {

PowerLawTriodeGridCurrent::PowerLawTriodeGridCurrent()
    : gradientVector(std::make_shared<std::vector<scalar>>(2, 0.0f)) {}

PowerLawTriodeGridCurrent::~PowerLawTriodeGridCurrent() = default;

void PowerLawTriodeGridCurrent::setProperties(const PropertyMap& properties) { grid.setProperties(properties); }

void PowerLawTriodeGridCurrent::setProperty(const std::string&, scalar) {
    throw QELException("PowerLawTriodeGridCurrent::setProperty is not yet implemented.");
}

scalar PowerLawTriodeGridCurrent::current(scalar Vgk, scalar) const { return grid.current(Vgk); }

const std::shared_ptr<std::vector<scalar>>& PowerLawTriodeGridCurrent::gradient(scalar Vgk, scalar) {
    (*gradientVector)[0] = grid.dIdVgk(Vgk);
    return gradientVector;
}

bool PowerLawTriodeGridCurrent::dependsOnVgk() const { return true; }

bool PowerLawTriodeGridCurrent::dependsOnVpk() const { return false; }

scalar PowerLawTriodeGridCurrent::dIdVgk(scalar Vgk, scalar) const { return grid.dIdVgk(Vgk); }

scalar PowerLawTriodeGridCurrent::dIdVpk(scalar, scalar) const { return 0.0f; }

const PowerLawGridCurrent& PowerLawTriodeGridCurrent::model() const { return grid; }

} // namespace qel
