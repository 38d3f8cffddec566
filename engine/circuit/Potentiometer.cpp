/*
 * Configures a three-node potentiometer and stamps it as two conductances in series that share the
 * wiper node. setProperties reads and checks the resistance, then hands the wiper to setWiper,
 * which turns both into the conductances g1 and g2. getConductances writes those into the 3×3
 * block. A run-time change goes through propertiesChanged or propertyChanged, which recompute g1
 * and g2 and mark the context's matrix as changed.
 */
#include "engine/circuit/Potentiometer.h"

#include <algorithm>

#include "engine/circuit/MNAContext.h"
#include "engine/core/InvalidArgumentException.h"
#include "engine/core/Util.h"

namespace qel {

Potentiometer::Potentiometer() = default;
Potentiometer::~Potentiometer() = default;

void Potentiometer::init(const std::string& componentName, const PropertyMap& properties,
                         const std::shared_ptr<NameList>& names, MNAContext* owner) {
    NodalComponent::init(componentName, properties, names, owner);
    // Only a node count of exactly three passes; the stamp below indexes rows and columns 0 to 2.
    requireNodeCount(3, "Potentiometer", "three");
    setProperties(properties);
}

void Potentiometer::setProperties(const PropertyMap& properties) {
    // "Resistance" must be present and must parse to a finite number before the sign check below.
    const double value = Util::floatConverter(requiredProperty(properties, "Resistance", "Potentiometer"));
    requireFinite(value, "Resistance", "Potentiometer");
    if (value <= 0.0)
        throw InvalidArgumentException("Resistance cannot be negative or zero. Potentiometer name=" + name +
                                       ", value=" + toString(value));
    // The resistance is stored before setWiper is called, because g1 and g2 are computed from it.
    resistance = value;
    setWiper(Util::floatConverter(requiredProperty(properties, "Wiper", "Potentiometer")));
}

void Potentiometer::setWiper(double value) {
    // Written so that a value that is not a number fails too.
    if (!(value >= 0.0 && value <= 1.0))
        throw InvalidArgumentException("Wiper value must be between 0 and 1. Potentiometer name=" + name +
                                       ", value=" + toString(value));
    // Neither section may vanish: a zero resistance has no conductance.
    wiper = std::min(std::max(value, 0.001), 0.999);
    // Example: R = 10000 and w = 0.25 give g1 = 1/2500 = 4e-4 S and g2 = 1/7500 ≈ 1.33e-4 S; w = 0
    // is held at 0.001, so g1 = 1/10 S.
    g1 = 1.0 / (resistance * wiper);
    g2 = 1.0 / ((1.0 - wiper) * resistance);
}

void Potentiometer::propertiesChanged(const PropertyMap& properties) {
    setProperties(properties);
    // The conductances have changed, so the context is told that the matrix must be rebuilt.
    context->setMatrixChanged(true);
}

void Potentiometer::propertyChanged(const std::string& property, scalar value) {
    // Any name other than "Wiper" goes to refuseProperty; the wiper is then set from the scalar
    // value.
    if (property != "Wiper") refuseProperty(property, "Potentiometer");
    setWiper(value);
    context->setMatrixChanged(true);
}

// Each row sums to zero: end 1 and the wiper are joined through g1, the wiper and end 2 through
// g2, and the two ends have no direct term.
double** Potentiometer::getConductances() {
    conductances.at(0, 0) = g1;
    conductances.at(0, 1) = -g1;
    conductances.at(0, 2) = 0.0;
    conductances.at(1, 0) = -g1;
    conductances.at(1, 1) = g1 + g2;
    conductances.at(1, 2) = -g2;
    conductances.at(2, 0) = 0.0;
    conductances.at(2, 1) = -g2;
    conductances.at(2, 2) = g2;
    return conductances.rows();
}

void Potentiometer::checkControlledProperty(const std::string& property, bool vector) const {
    checkScalarControl(property, vector, "Wiper", "Potentiometer");
}

} // namespace qel
