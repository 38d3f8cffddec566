#include "engine/circuit/OpAmp.h"

#include "engine/core/InvalidArgumentException.h"

namespace qel {

OpAmp::OpAmp() {
    incidence.fill(0.0f);
    incidence.at(1, 0) = 1.0f;
    branch.fill(0.0f);
    branch.at(0, 0) = 1.0f;
    branch.at(0, 2) = -1.0f;
}

OpAmp::~OpAmp() = default;

void OpAmp::init(const std::string& componentName, const PropertyMap& properties,
                 const std::shared_ptr<NameList>& names, MNAContext* owner) {
    Component::init(componentName, properties, names, owner);
    requireNodeCount(3, "OpAmp", "three");
    if (isGround((*nodeNames)[1]))
        throw InvalidArgumentException("OpAmp cannot have a grounded output node. OpAmp name=" + name);
}

scalar** OpAmp::getConductances() { return nullptr; }
scalar** OpAmp::getB() { return incidence.rows(); }
scalar** OpAmp::getC() { return branch.rows(); }
scalar** OpAmp::getD() { return nullptr; }
scalar* OpAmp::getRhs(Eigen::VectorXf&) { return nullptr; }
int32_t OpAmp::getNumberOfCurrents() { return 1; }
bool OpAmp::isNonlinear() { return false; }
scalar** OpAmp::getJacobian(Eigen::VectorXf&) { return nullptr; }

} // namespace qel
