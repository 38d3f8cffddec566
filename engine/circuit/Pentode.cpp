#include "engine/circuit/Pentode.h"

#include <algorithm>
#include <cmath>

#include "engine/circuit/PentodeCurrent.h"
#include "engine/circuit/PentodeTypes.h"
#include "engine/circuit/PowerLawPentodeGridCurrent.h"
#include "engine/circuit/TubeCurrentFactory.h"
#include "engine/circuit/TubeParameters.h"
#include "engine/core/QELException.h"
#include "engine/core/Util.h"

namespace qel {

namespace {

enum Node { plate = 0, screen = 1, grid = 2, cathode = 3 };

// A step from the previous evaluation's voltage is cut to a factor two either way.
float stepLimited(float previous, float v) {
    return previous > 0 ? std::min(2.0f * previous, std::max(0.5f * previous, v)) : v;
}

} // namespace

Pentode::Pentode() = default;

Pentode::~Pentode() = default;

void Pentode::init(const std::string& componentName, const PropertyMap& properties,
                   const std::shared_ptr<NameList>& names, MNAContext* owner) {
    Component::init(componentName, properties, names, owner);
    // The stamps are 4×4: any other node count would index outside them.
    requireNodeCount(4, "Pentode", "four");
    setProperties(properties);
    jacobian = std::make_unique<StampBlock>(4, 4);
}

void Pentode::setProperties(const PropertyMap& properties) {
    const PropertyMap merged = tubeparameters::withBuiltInType(properties, pentode::builtInTypes(), "pentode");
    // Every "GridCurrent" selects the power-law model: it is the only one.
    auto gridCurrent = std::make_unique<PowerLawPentodeGridCurrent>();
    gridCurrent->setProperties(merged);
    auto anode = TubeCurrentFactory::createPentodeAnodeCurrent(tubeparameters::modelName(merged, "AnodeCurrent"));
    anode->setProperties(merged);
    auto screenCurrent =
        TubeCurrentFactory::createPentodeScreenCurrent(tubeparameters::modelName(merged, "ScreenCurrent"));
    screenCurrent->setProperties(merged);
    gridModel = std::move(gridCurrent);
    anodeModel = std::move(anode);
    screenModel = std::move(screenCurrent);
}

scalar** Pentode::getConductances() { return nullptr; }
scalar** Pentode::getB() { return nullptr; }
scalar** Pentode::getC() { return nullptr; }
scalar** Pentode::getD() { return nullptr; }
int32_t Pentode::getNumberOfCurrents() { return 0; }
bool Pentode::isNonlinear() { return true; }
bool Pentode::hasRhs() { return true; }

void Pentode::setNodeIndices(const std::shared_ptr<IndexList>& indices) {
    Component::setNodeIndices(indices);
    for (size_t i = 0; i < 4; ++i) {
        index[i] = indices && i < indices->size() ? (*indices)[i] : -1;
        nodeUsed[i] = index[i] >= 0;
    }
}

void Pentode::readNodeVoltages(Eigen::VectorXf& x) {
    float vp = nodeUsed[plate] ? x[index[plate]] : 0.0f;
    float vs = nodeUsed[screen] ? x[index[screen]] : 0.0f;
    const float vg = nodeUsed[grid] ? x[index[grid]] : 0.0f;
    float vk = nodeUsed[cathode] ? x[index[cathode]] : 0.0f;
    vk = std::max(vk, 0.0f);
    vp = std::max(std::max(std::max(vp, 0.0f), vg), vk);
    vs = std::max(std::max(std::max(vs, 0.0f), vg), vk);
    vp = stepLimited(previousPlateVoltage, vp);
    previousPlateVoltage = vp;
    vs = stepLimited(previousScreenVoltage, vs);
    previousScreenVoltage = vs;
    plateVoltage = vp;
    screenVoltage = vs;
    gridVoltage = vg;
    cathodeVoltage = vk;
    if (nodeUsed[cathode]) x[index[cathode]] = vk;
    if (nodeUsed[plate]) x[index[plate]] = vp;
    if (nodeUsed[screen]) x[index[screen]] = vs;
}

void Pentode::fail(const char* test, scalar value) const {
    throw QELException(std::string("Pentode: ") + test + " is not a valid number: " + toString(value) +
                       ", vg=" + toString(gridVoltage) + ", vp=" + toString(plateVoltage) +
                       ", vk=" + toString(cathodeVoltage) + ", vs=" + toString(screenVoltage));
}

scalar* Pentode::getRhs(Eigen::VectorXf& x) {
    readNodeVoltages(x);
    const float vgk = gridVoltage - cathodeVoltage;
    const float vpk = plateVoltage - cathodeVoltage;
    const float vsk = screenVoltage - cathodeVoltage;
    const float ig = gridModel->current(vgk, vpk, vsk);
    const float is = screenModel->current(vgk, vpk, vsk);
    const float ip = anodeModel->current(vgk, vpk, vsk);
    rhs[plate] = -ip;
    rhs[screen] = -is;
    rhs[grid] = -ig;
    rhs[cathode] = ip + ig + is;
    static const char* const names[] = {"rhs[p]", "rhs[s]", "rhs[g]", "rhs[k]"};
    for (size_t i = 0; i < 4; ++i)
        if (!std::isfinite(rhs[i])) fail(names[i], rhs[i]);
    return rhs.data();
}

scalar** Pentode::getJacobian(Eigen::VectorXf& x) {
    readNodeVoltages(x);
    const float vgk = gridVoltage - cathodeVoltage;
    const float vpk = plateVoltage - cathodeVoltage;
    const float vsk = screenVoltage - cathodeVoltage;
    const float Gg = gridModel->gradient(vgk, vpk, vsk)->at(0);
    const std::vector<scalar>& anode = *anodeModel->gradient(vgk, vpk, vsk);
    const float Pg = anode.at(0);
    const float Pp = anode.at(1);
    const float Ps = anode.at(2);
    const std::vector<scalar>& screenGradient = *screenModel->gradient(vgk, vpk, vsk);
    const float Sg = screenGradient.at(0);
    const float Ss = screenGradient.at(2);
    const struct {
        const char* name;
        float value;
    } tests[] = {{"dIgdV", Gg}, {"dIpdVgk", Pg}, {"dIpdVpk", Pp}, {"dIpdVsk", Ps}, {"dIsdVgk", Sg}, {"dIsdVsk", Ss}};
    for (const auto& test : tests)
        if (!std::isfinite(test.value)) fail(test.name, test.value);

    // Row i: the derivatives of the current flowing into the pentode at node i.
    StampBlock& j = *jacobian;
    j.at(plate, plate) = Pp;
    j.at(plate, screen) = Ps;
    j.at(plate, grid) = Pg;
    j.at(plate, cathode) = -(Pg + Pp + Ps);
    j.at(screen, plate) = 0.0f;
    j.at(screen, screen) = Ss;
    j.at(screen, grid) = Sg;
    j.at(screen, cathode) = -(Sg + Ss);
    j.at(grid, plate) = 0.0f;
    j.at(grid, screen) = 0.0f;
    j.at(grid, grid) = Gg;
    j.at(grid, cathode) = -Gg;
    j.at(cathode, plate) = -Pp;
    j.at(cathode, screen) = -(Ps + Ss);
    j.at(cathode, grid) = -(Gg + Pg + Sg);
    j.at(cathode, cathode) = Pg + Pp + Ps + Gg + Sg + Ss;
    return j.rows();
}

} // namespace qel
