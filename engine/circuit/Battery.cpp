/*
 * Keeps a battery's three-entry right-hand side in sync with its voltage and hands it out through
 * getRhs. Both the map and the single-property change paths rebuild it and mark the context's
 * matrix as changed.
 */
#include "engine/circuit/Battery.h"

#include "engine/circuit/MNAContext.h"
#include "engine/core/Util.h"

namespace qel {

Battery::Battery() = default;
Battery::~Battery() = default;

void Battery::init(const std::string& componentName, const PropertyMap& properties,
                   const std::shared_ptr<NameList>& names, MNAContext* owner) {
    VoltageSource::init(componentName, properties, names, owner);
    pickFixedNode("Battery");
    setProperties(properties);
    // The form is read by setProperties before it is locked, so later property maps can change
    // only the voltage.
    lockForm();
}

void Battery::setProperties(const PropertyMap& properties) {
    readForm(properties);
    voltage = requireFinite(Util::floatConverter(requiredProperty(properties, "Voltage", "Battery")), "Voltage", "Battery");
    fillRhs();
}

void Battery::fillRhs() {
    // With fixed set, the voltage goes into the first two entries with opposite signs; otherwise
    // only the third entry carries it.
    if (fixed) {
        rhs = {voltage, -voltage, 0.0};
    } else {
        rhs = {0.0, 0.0, voltage};
    }
}

void Battery::propertiesChanged(const PropertyMap& properties) {
    setProperties(properties);
    context->setMatrixChanged(true);
}

void Battery::propertyChanged(const std::string& property, scalar value) {
    // Voltage is the only property accepted by name; any other goes to refuseProperty.
    if (property != "Voltage") refuseProperty(property, "Battery");
    voltage = requireFinite(value, "Voltage", "Battery", true);
    fillRhs();
    context->setMatrixChanged(true);
}

double* Battery::getRhs(Eigen::VectorXd&) { return rhs.data(); }

void Battery::checkControlledProperty(const std::string& property, bool vector) const {
    checkScalarControl(property, vector, "Voltage", "Battery");
}

} // namespace qel
