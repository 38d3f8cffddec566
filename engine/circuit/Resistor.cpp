/*
 * Turns a resistor's Resistance property into the conductance it stamps between its two nodes. The
 * value is checked each time it is set, whether from a description or from a control, and the
 * context's matrix is flagged as changed afterwards.
 */
#include "engine/circuit/Resistor.h"

#include "engine/circuit/MNAContext.h"
#include "engine/core/InvalidArgumentException.h"
#include "engine/core/Util.h"

namespace qel {

namespace {
// Conductance in siemens stamped for a resistance of exactly 0, so that R = 0 gives G = 1e12 S
// rather than a division by zero.
constexpr double shortCircuit = 1e12;
} // namespace

Resistor::Resistor() = default;
Resistor::~Resistor() = default;

void Resistor::init(const std::string& componentName, const PropertyMap& properties,
                    const std::shared_ptr<NameList>& names, MNAContext* owner) {
    NodalComponent::init(componentName, properties, names, owner);
    requireNodeCount(2, "Resistor", "two");
    setResistance(properties);
}

// First checks that R is finite. For R > 0 it sets G = 1/R, which is checked as well: R = 1e-320
// overflows to an infinite G and throws. R < 0 returns false and leaves G unchanged, and R = 0
// takes the short-circuit conductance.
bool Resistor::applyResistance(double resistance, bool changed) {
    requireFinite(resistance, "Resistance", "Resistor", changed);
    if (resistance > 0.0) {
        conductance = requireFinite(1.0 / resistance, "Resistance", "Resistor", changed);
        return true;
    }
    if (resistance < 0.0) return false;
    conductance = shortCircuit;
    return true;
}

void Resistor::setResistance(const PropertyMap& properties) {
    const double resistance = Util::floatConverter(requiredProperty(properties, "Resistance", "Resistor"));
    if (!applyResistance(resistance, false))
        throw InvalidArgumentException("Resistance cannot be negative. Resistor name=" + name +
                                       ", value=" + toString(resistance));
}

void Resistor::propertiesChanged(const PropertyMap& properties) {
    setResistance(properties);
    context->setMatrixChanged(true);
}

// Resistance is the only name a control may change; any other name is handed to refuseProperty.
void Resistor::propertyChanged(const std::string& property, scalar value) {
    if (property != "Resistance") refuseProperty(property, "Resistor");
    // A control at 0 Ω would short the nodes with a conductance 1e12 times
    // an ordinary one; a description may still say 0 for a link.
    if (value == 0.0f)
        throw InvalidArgumentException("propertyChanged: Resistance must be greater than 0. Resistor name=" + name +
                                       ", value=" + toString(value));
    if (!applyResistance(value, true))
        throw InvalidArgumentException("propertyChanged: Resistance cannot be negative. Resistor name=" + name +
                                       ", value=" + toString(value));
    context->setMatrixChanged(true);
}

double** Resistor::getConductances() {
    conductances.setTwoTerminal(conductance);
    return conductances.rows();
}

void Resistor::checkControlledProperty(const std::string& property, bool vector) const {
    checkScalarControl(property, vector, "Resistance", "Resistor");
}

} // namespace qel
