/*
 * Builds the two-node ideal voltage source's stamps. The constructor fills the constant incidence
 * blocks once. pickFixedNode decides whether a fixed form is possible, and readForm applies
 * "UseFixedVoltage" until lockForm. The stamp getters then answer according to the chosen form.
 */
#include "engine/circuit/VoltageSource.h"

#include "engine/core/Util.h"

namespace qel {

VoltageSource::VoltageSource() {
    // B's column makes the current enter at the first node and leave at the second; C's row forms
    // v(first) - v(second) for the branch equation.
    incidence.at(0, 0) = 1.0;
    incidence.at(1, 0) = -1.0;
    branch.at(0, 0) = 1.0;
    branch.at(0, 1) = -1.0;
}

VoltageSource::~VoltageSource() = default;

void VoltageSource::init(const std::string& componentName, const PropertyMap& properties,
                         const std::shared_ptr<NameList>& names, MNAContext* owner) {
    Component::init(componentName, properties, names, owner);
}

void VoltageSource::pickFixedNode(const char* typeName) {
    requireNodeCount(2, typeName, "two");
    const std::string& first = (*nodeNames)[0];
    const std::string& second = (*nodeNames)[1];
    // With both nodes ground, the name stays empty and the fixed form is impossible.
    fixedNodeName.clear();
    if (!isGround(first))
        fixedNodeName = first;
    else if (!isGround(second))
        fixedNodeName = second;
    // True only when exactly one node is ground. Example: ("out", ground) holds "out"; two
    // non-ground nodes give false.
    fixedFormPossible = isGround(first) != isGround(second);
    fixed = fixedFormPossible;
}

void VoltageSource::readForm(const PropertyMap& properties) {
    if (formLocked) return;
    auto found = properties.find("UseFixedVoltage");
    // A request for the fixed form cannot force it where no single node can be held.
    if (found != properties.end()) fixed = Util::boolConverter(found->second) && fixedFormPossible;
}

// The fixed form has no current unknown, so it has no B or C block.
double** VoltageSource::getB() { return fixed ? nullptr : incidence.rows(); }
double** VoltageSource::getC() { return fixed ? nullptr : branch.rows(); }
int32_t VoltageSource::getNumberOfCurrents() { return fixed ? 0 : 1; }
bool VoltageSource::fixesNodeVoltage() { return fixed; }

bool VoltageSource::getImposedVoltageNodes(std::string& positive, std::string& negative) {
    if (!nodeNames || nodeNames->size() != 2) return false;
    positive = (*nodeNames)[0];
    negative = (*nodeNames)[1];
    return true;
}

} // namespace qel
