/*
 * Default answers and checking helpers of the circuit component base. init only records the name,
 * node names and context, and leaves property reading to overrides. Each protected helper checks
 * one thing and throws an InvalidArgumentException, or a QELException through RequiredProperty,
 * whose text carries the type and component name. The yes-or-no queries answer false, except
 * rhsDependsOnEstimate, and the estimate-state hooks do nothing.
 */
#include "engine/circuit/Component.h"

#include <cmath>

#include "engine/core/InvalidArgumentException.h"
#include "engine/core/RequiredProperty.h"
#include "engine/core/Util.h"
#include "engine/core/QELException.h"

namespace qel {

Component::Component() = default;
Component::~Component() = default;

// Keeps the caller's shared node list rather than a copy; the properties are not read here.
void Component::init(const std::string& componentName, const PropertyMap&, const std::shared_ptr<NameList>& names,
                     MNAContext* owner) {
    name = componentName;
    nodeNames = names;
    context = owner;
}

void Component::requireNodeCount(size_t count, const char* typeName, const char* countText) const {
    // A null list fails like a wrong count. Example: requireNodeCount(2, "Resistor", "two") with
    // three names throws "Resistor must have two nodes".
    if (!nodeNames || nodeNames->size() != count)
        throw InvalidArgumentException(std::string(typeName) + " must have " + countText + " nodes");
}

const std::string& Component::requiredProperty(const PropertyMap& properties, const char* key,
                                               const char* typeName) const {
    // RequiredProperty::read gets the type and this component's name for its message, and the
    // plain failure kind.
    return RequiredProperty::read(properties, key, {.typeName = typeName, .name = name},
                                  RequiredProperty::Failure::plain);
}

void Component::refuseProperty(const std::string& property, const char* typeName) const {
    throw InvalidArgumentException("propertyChanged: Invalid property name: " + property + ". " + typeName +
                                   " name=" + name);
}

void Component::checkScalarControl(const std::string& property, bool vector, const char* accepted,
                                   const char* typeName) const {
    // The vector case goes to refuseChange before the name is compared.
    if (vector) refuseChange(true);
    if (property != accepted) refuseProperty(property, typeName);
}

double Component::requireFinite(double value, const char* key, const char* typeName, bool changed) const {
    // isfinite rejects both NaN and ±infinity. Example: a control that sets key "R" of type
    // "Resistor" on R1 to infinity throws "propertyChanged: R must be a finite number. Resistor
    // name=R1, value=" followed by toString's text for infinity.
    if (!std::isfinite(value))
        throw InvalidArgumentException(std::string(changed ? "propertyChanged: " : "") + key +
                                       " must be a finite number. " + typeName + " name=" + name +
                                       ", value=" + toString(value));
    return value;
}

void Component::setNodeIndices(const std::shared_ptr<IndexList>& indices) { nodeIndices = indices; }
const std::shared_ptr<Component::IndexList>& Component::getNodeIndices() const { return nodeIndices; }
const std::shared_ptr<Component::NameList>& Component::getNodeNames() const { return nodeNames; }
void Component::setCurrentIndex(int32_t index) { currentIndex = index; }
// Defaults: no rhs, no fixed node, and an rhs taken to depend on the estimate.
bool Component::hasRhs() { return false; }
bool Component::fixesNodeVoltage() { return false; }
bool Component::rhsDependsOnEstimate() { return true; }
// Empty unless a derived component sets fixedNodeName.
std::string Component::getFixedNodeName() { return fixedNodeName; }

bool Component::getImposedVoltageNodes(std::string& positive, std::string& negative) {
    // Both calls are virtual, so overrides of fixesNodeVoltage or getFixedNodeName decide the
    // answer; on false, positive and negative are left untouched.
    if (!fixesNodeVoltage()) return false;
    positive = getFixedNodeName();
    negative = "GND";
    return true;
}

bool Component::conductsInTransientOnly() const { return false; }

bool Component::isIndependentSource() const { return false; }

// The estimate-state hooks keep nothing, in line with hasEstimateState answering false.
void Component::keepEstimateState() {}

void Component::restoreEstimateState() {}

void Component::forgetEstimateState() {}

bool Component::hasEstimateState() const { return false; }

bool Component::stateMovesEstimate(const Eigen::VectorXd&) const { return false; }

bool Component::gridCapped(const Eigen::VectorXd&, bool) const { return false; }

bool Component::hasGrid() const { return false; }

// Exact comparison: "gnd" or " 0" is an ordinary node.
bool Component::isGround(const std::string& nodeName) { return nodeName == "GND" || nodeName == "0"; }

} // namespace qel
