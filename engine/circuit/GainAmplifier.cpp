#include "engine/circuit/GainAmplifier.h"

#include "engine/core/InvalidArgumentException.h"
#include "engine/core/Util.h"

namespace qel {

GainAmplifier::GainAmplifier(const char* type, size_t nodes, const char* count)
    : typeName(type), nodeCount(nodes), countText(count) {}

GainAmplifier::~GainAmplifier() = default;

void GainAmplifier::init(const std::string& componentName, const PropertyMap& properties,
                         const std::shared_ptr<NameList>& names, MNAContext* owner) {
    NodalComponent::init(componentName, properties, names, owner);
    requireNodeCount(nodeCount, typeName, countText);
    // Every node's voltage is read from the estimate by index: none may be ground.
    for (const std::string& node : *nodeNames)
        if (isGround(node))
            throw InvalidArgumentException(std::string(typeName) + " cannot have a grounded node. " + typeName +
                                           " name=" + name);
    fixedNodeName = nodeNames->back();
    readGain(properties);
}

void GainAmplifier::readGain(const PropertyMap& properties) {
    auto found = properties.find("Gain");
    if (found == properties.end())
        throw InvalidArgumentException(std::string("Gain is not defined. ") + typeName + " name=" + name);
    gain = requireFinite(Util::floatConverter(found->second), "Gain", typeName);
}

void GainAmplifier::propertiesChanged(const PropertyMap& properties) { readGain(properties); }

void GainAmplifier::propertyChanged(const std::string& property, scalar value) {
    if (property != "Gain") refuseProperty(property, typeName);
    gain = requireFinite(value, "Gain", typeName, true);
}

double** GainAmplifier::getConductances() { return nullptr; }
bool GainAmplifier::hasRhs() { return true; }
bool GainAmplifier::fixesNodeVoltage() { return true; }

void GainAmplifier::checkControlledProperty(const std::string& property, bool vector) const {
    checkScalarControl(property, vector, "Gain", typeName);
}

} // namespace qel
