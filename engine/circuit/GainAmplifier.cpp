/*
 * Implements the stamp shared by the gain amplifiers. init checks the node count and that no node
 * is ground, then reads Gain and fills the branch row; each later gain change refills that row and
 * marks the context's linear matrix changed. incidence, an n×1 block with a 1 at the output,
 * brings the one current unknown into the output node's equation (getB). branch, a 1×n row, holds
 * the output's 1 and the subclass's input coefficients (getC).
 */
#include "engine/circuit/GainAmplifier.h"

#include "engine/circuit/MNAContext.h"
#include "engine/core/InvalidArgumentException.h"
#include "engine/core/RequiredProperty.h"
#include "engine/core/Util.h"

namespace qel {

GainAmplifier::GainAmplifier(const char* type, size_t nodes, const char* count)
    : typeName(type), nodeCount(nodes), countText(count), incidence(static_cast<int32_t>(nodes), 1),
      branch(1, static_cast<int32_t>(nodes)) {
    // Set once here: a gain change never touches the incidence, only the branch row.
    incidence.at(static_cast<int32_t>(nodes) - 1, 0) = 1.0;
}

GainAmplifier::~GainAmplifier() = default;

void GainAmplifier::init(const std::string& componentName, const PropertyMap& properties,
                         const std::shared_ptr<NameList>& names, MNAContext* owner) {
    NodalComponent::init(componentName, properties, names, owner);
    requireNodeCount(nodeCount, typeName, countText);
    for (const std::string& node : *nodeNames)
        if (isGround(node))
            throw InvalidArgumentException(std::string(typeName) + " cannot have a grounded node. " + typeName +
                                           " name=" + name);
    readGain(properties);
}

void GainAmplifier::readGain(const PropertyMap& properties) {
    const std::string& text = RequiredProperty::read(properties, "Gain", {.typeName = typeName, .name = name});
    gain = requireFinite(Util::floatConverter(text), "Gain", typeName);
    fillBranch();
}

void GainAmplifier::fillBranch() {
    double* row = branch.rows()[0];
    fillInputCoefficients(row);
    // Written after the subclass's entries, so the output's coefficient is 1 whatever
    // fillInputCoefficients writes.
    row[nodeCount - 1] = 1.0;
}

void GainAmplifier::propertiesChanged(const PropertyMap& properties) {
    readGain(properties);
    // Without a bound context there is no matrix to mark; the new row is used once one is bound.
    if (context) context->setMatrixChanged(true);
}

void GainAmplifier::propertyChanged(const std::string& property, scalar value) {
    if (property != "Gain") refuseProperty(property, typeName);
    gain = requireFinite(value, "Gain", typeName, true);
    fillBranch();
    if (context) context->setMatrixChanged(true);
}

double** GainAmplifier::getConductances() { return nullptr; }
double** GainAmplifier::getB() { return incidence.rows(); }
double** GainAmplifier::getC() { return branch.rows(); }
int32_t GainAmplifier::getNumberOfCurrents() { return 1; }

bool GainAmplifier::getImposedVoltageNodes(std::string& positive, std::string& negative) {
    // Reports nothing until init has named exactly nodeCount nodes. The imposed voltage is that of
    // the last node, the output, against ground.
    if (!nodeNames || nodeNames->size() != nodeCount) return false;
    positive = nodeNames->back();
    negative = "GND";
    return true;
}

void GainAmplifier::checkControlledProperty(const std::string& property, bool vector) const {
    checkScalarControl(property, vector, "Gain", typeName);
}

} // namespace qel
