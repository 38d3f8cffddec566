/*
 * Builds the nullor's fixed stamps once in the constructor and hands them out through getB and
 * getC, while every other stamp getter answers null or zero, so the context sees one current
 * unknown and no conductances, right-hand side or Jacobian. init checks the node list, and
 * getImposedVoltageNodes reports the output against ground.
 */
#include "engine/circuit/OpAmp.h"

#include "engine/core/InvalidArgumentException.h"

namespace qel {

OpAmp::OpAmp() {
    incidence.fill(0.0);
    incidence.at(1, 0) = 1.0;
    branch.fill(0.0);
    branch.at(0, 0) = 1.0;
    branch.at(0, 2) = -1.0;
}

OpAmp::~OpAmp() = default;

void OpAmp::init(const std::string& componentName, const PropertyMap& properties,
                 const std::shared_ptr<NameList>& names, MNAContext* owner) {
    Component::init(componentName, properties, names, owner);
    requireNodeCount(3, "OpAmp", "three");
    // Index 1 is the output, the node whose equation the current unknown enters through B.
    if (isGround((*nodeNames)[1]))
        throw InvalidArgumentException("OpAmp cannot have a grounded output node. OpAmp name=" + name);
}

double** OpAmp::getConductances() { return nullptr; }
double** OpAmp::getB() { return incidence.rows(); }
double** OpAmp::getC() { return branch.rows(); }
double** OpAmp::getD() { return nullptr; }
double* OpAmp::getRhs(Eigen::VectorXd&) { return nullptr; }
int32_t OpAmp::getNumberOfCurrents() { return 1; }
bool OpAmp::isNonlinear() { return false; }
double** OpAmp::getJacobian(Eigen::VectorXd&) { return nullptr; }

void OpAmp::checkControlledProperty(const std::string&, bool vector) const { refuseChange(vector); }

bool OpAmp::getImposedVoltageNodes(std::string& positive, std::string& negative) {
    // False before init or with another node count; positive and negative are then left untouched.
    if (!nodeNames || nodeNames->size() != 3) return false;
    positive = (*nodeNames)[1];
    negative = "GND";
    return true;
}

} // namespace qel
