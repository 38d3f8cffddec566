#include "engine/circuit/IdealDifferentialAmplifier.h"

#include "engine/core/InvalidArgumentException.h"
#include "engine/core/Util.h"

namespace qel {

IdealDifferentialAmplifier::IdealDifferentialAmplifier() = default;
IdealDifferentialAmplifier::~IdealDifferentialAmplifier() = default;

void IdealDifferentialAmplifier::init(const std::string& componentName, const PropertyMap& properties,
                                      const std::shared_ptr<NameList>& names, MNAContext* owner) {
    NodalComponent::init(componentName, properties, names, owner);
    requireNodeCount(3, "IdealDifferentialAmplifier", "three");
    for (const std::string& node : *nodeNames)
        if (isGround(node))
            throw InvalidArgumentException(
                "IdealDifferentialAmplifier cannot have a grounded node. IdealDifferentialAmplifier name=" + name);
    fixedNodeName = (*nodeNames)[2];
    readGain(properties);
}

void IdealDifferentialAmplifier::readGain(const PropertyMap& properties) {
    auto found = properties.find("Gain");
    if (found == properties.end())
        throw InvalidArgumentException("Gain is not defined. IdealDifferentialAmplifier name=" + name);
    gain = Util::floatConverter(found->second);
}

void IdealDifferentialAmplifier::propertiesChanged(const PropertyMap& properties) { readGain(properties); }

void IdealDifferentialAmplifier::propertyChanged(const std::string& property, scalar value) {
    if (property != "Gain")
        throw InvalidArgumentException("propertyChanged: Invalid property name: " + property +
                                       ". IdealDifferentialAmplifier name=" + name);
    gain = value;
}

scalar** IdealDifferentialAmplifier::getConductances() { return nullptr; }

scalar* IdealDifferentialAmplifier::getRhs(Eigen::VectorXf& x) {
    const IndexList& idx = *nodeIndices;
    rhs[2] = (x[idx[0]] - x[idx[1]]) * gain;
    return rhs.data();
}

bool IdealDifferentialAmplifier::hasRhs() { return true; }
bool IdealDifferentialAmplifier::fixesNodeVoltage() { return true; }

} // namespace qel
