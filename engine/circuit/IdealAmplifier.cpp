#include "engine/circuit/IdealAmplifier.h"

#include "engine/core/InvalidArgumentException.h"
#include "engine/core/Util.h"

namespace qel {

IdealAmplifier::IdealAmplifier() = default;
IdealAmplifier::~IdealAmplifier() = default;

void IdealAmplifier::init(const std::string& componentName, const PropertyMap& properties,
                          const std::shared_ptr<NameList>& names, MNAContext* owner) {
    NodalComponent::init(componentName, properties, names, owner);
    requireNodeCount(2, "IdealAmplifier", "two");
    for (const std::string& node : *nodeNames)
        if (isGround(node))
            throw InvalidArgumentException("IdealAmplifier cannot have a grounded node. IdealAmplifier name=" + name);
    fixedNodeName = (*nodeNames)[1];
    readGain(properties);
}

void IdealAmplifier::readGain(const PropertyMap& properties) {
    auto found = properties.find("Gain");
    if (found == properties.end())
        throw InvalidArgumentException("Gain is not defined. IdealAmplifier name=" + name);
    gain = Util::floatConverter(found->second);
}

void IdealAmplifier::propertiesChanged(const PropertyMap& properties) { readGain(properties); }

void IdealAmplifier::propertyChanged(const std::string& property, scalar value) {
    if (property != "Gain")
        throw InvalidArgumentException("propertyChanged: Invalid property name: " + property +
                                       ". IdealAmplifier name=" + name);
    gain = value;
}

scalar** IdealAmplifier::getConductances() { return nullptr; }

scalar* IdealAmplifier::getRhs(Eigen::VectorXf& x) {
    rhs[1] = gain * x[(*nodeIndices)[0]];
    return rhs.data();
}

bool IdealAmplifier::hasRhs() { return true; }
bool IdealAmplifier::fixesNodeVoltage() { return true; }

} // namespace qel
