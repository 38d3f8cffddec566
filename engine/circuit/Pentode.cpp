/*
 * Models a four-node pentode as a nonlinear current source. setProperties builds the grid, anode
 * and screen current models from the properties merged with a built-in type. getRhs and
 * getJacobian both read the node voltages through readNodeVoltages, which limits plate and screen
 * against the cathode and their previous values and writes the limited values back into x; they
 * then stamp the models' currents or derivatives. getRhs reuses its last result when the three
 * voltage differences repeat. The keep, restore and forget methods manage the previous voltages
 * that limiting measures against.
 */
#include "engine/circuit/Pentode.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/circuit/MNAContext.h"
#include "engine/circuit/PentodeCurrent.h"
#include "engine/circuit/PentodeTypes.h"
#include "engine/circuit/PowerLawPentodeGridCurrent.h"
#include "engine/circuit/TubeCurrentFactory.h"
#include "engine/circuit/TubeLimiter.h"
#include "engine/circuit/TubeParameters.h"
#include "engine/core/Util.h"

namespace qel {

namespace {

// Positions in the node list, in the index arrays, and in the rows and columns of rhs and the
// Jacobian.
enum Node { plate = 0, screen = 1, grid = 2, cathode = 3 };

} // namespace

Pentode::Pentode() = default;

Pentode::~Pentode() = default;

void Pentode::init(const std::string& componentName, const PropertyMap& properties,
                   const std::shared_ptr<NameList>& names, MNAContext* owner) {
    Component::init(componentName, properties, names, owner);
    // The stamps are 4×4: any other node count would index outside them.
    requireNodeCount(4, "Pentode", "four");
    setProperties(properties);
    // Allocated once here; getJacobian only refills it.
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
    // The members are assigned only after all three models are built and set, so a throw from a
    // factory or a setProperties call leaves the old models in place.
    gridModel = std::move(gridCurrent);
    anodeModel = std::move(anode);
    screenModel = std::move(screenCurrent);
    // NaN never compares equal, so the next getRhs cannot reuse a cached rhs computed with the old
    // models.
    rhsVgk = std::numeric_limits<double>::quiet_NaN();
}

double** Pentode::getConductances() { return nullptr; }
double** Pentode::getB() { return nullptr; }
double** Pentode::getC() { return nullptr; }
double** Pentode::getD() { return nullptr; }
int32_t Pentode::getNumberOfCurrents() { return 0; }
bool Pentode::isNonlinear() { return true; }
bool Pentode::hasRhs() { return true; }

void Pentode::setNodeIndices(const std::shared_ptr<IndexList>& indices) {
    Component::setNodeIndices(indices);
    for (size_t i = 0; i < 4; ++i) {
        // A missing or short index list marks the node unused: its voltage reads as 0 and nothing
        // is written back to it.
        index[i] = indices && i < indices->size() ? (*indices)[i] : -1;
        nodeUsed[i] = index[i] >= 0;
    }
}

// Inline: every Newton iteration reads twice (the rhs, then the Jacobian).
inline void Pentode::readNodeVoltages(Eigen::VectorXd& x) {
    const double vp = nodeUsed[plate] ? x[index[plate]] : 0.0;
    const double vs = nodeUsed[screen] ? x[index[screen]] : 0.0;
    const double vg = nodeUsed[grid] ? x[index[grid]] : 0.0;
    const double vk = nodeUsed[cathode] ? x[index[cathode]] : 0.0;
    bool plateCut = false;
    bool screenCut = false;
    plateVoltage = limitAboveCathode(previousPlateVoltage, vp, vk, plateCut, plateBelowCathode);
    screenVoltage = limitAboveCathode(previousScreenVoltage, vs, vk, screenCut, screenBelowCathode);
    // Only a cut whose shift from max(v, vk) the context judges to matter against the limited
    // voltage is reported.
    if (context && ((plateCut && context->limitMatters(plateVoltage - std::max(vp, vk), plateVoltage)) ||
                    (screenCut && context->limitMatters(screenVoltage - std::max(vs, vk), screenVoltage))))
        context->noteEstimateLimited();
    gridVoltage = vg;
    cathodeVoltage = vk;
    // The solver's iterate then holds the very voltages the currents are computed from.
    if (nodeUsed[plate]) x[index[plate]] = plateVoltage;
    if (nodeUsed[screen]) x[index[screen]] = screenVoltage;
}

void Pentode::fail(const char* test, double value) {
    // Only the first failing test of an evaluation is kept; getRhs and getJacobian clear
    // evaluationFailed on entry.
    if (evaluationFailed) return;
    evaluationFailed = true;
    failedTest = test;
    failedValue = value;
    failedVoltages = {gridVoltage, plateVoltage, cathodeVoltage, screenVoltage};
}

std::string Pentode::lastFailure() const {
    // Empty until some evaluation has failed; nothing in this file clears failedTest, so the last
    // recorded failure stays after later good evaluations.
    if (!failedTest) return {};
    return std::string("Pentode: ") + failedTest + " is not a valid number: " + toString(failedValue) +
           ", vg=" + toString(failedVoltages[0]) + ", vp=" + toString(failedVoltages[1]) +
           ", vk=" + toString(failedVoltages[2]) + ", vs=" + toString(failedVoltages[3]);
}

double* Pentode::getRhs(Eigen::VectorXd& x) {
    evaluationFailed = false;
    readNodeVoltages(x);
    const double vgk = gridVoltage - cathodeVoltage;
    const double vpk = plateVoltage - cathodeVoltage;
    const double vsk = screenVoltage - cathodeVoltage;
    // The solver of the next sample starts where the check of this one
    // looked: the same voltages give the same currents.
    if (vgk == rhsVgk && vpk == rhsVpk && vsk == rhsVsk) {
        // A match also brings back whether that evaluation failed, so a cached NaN rhs still
        // reports failure.
        evaluationFailed = rhsFailed;
        return rhs.data();
    }
    const double ig = gridModel->current(vgk, vpk, vsk);
    const double is = screenModel->current(vgk, vpk, vsk);
    const double ip = anodeModel->current(vgk, vpk, vsk);
    // The cathode entry is the sum the other three take away, so the four entries add to zero: -ip
    // - is - ig + (ip + ig + is) = 0.
    rhs[plate] = -ip;
    rhs[screen] = -is;
    rhs[grid] = -ig;
    rhs[cathode] = ip + ig + is;
    static const char* const names[] = {"rhs[p]", "rhs[s]", "rhs[g]", "rhs[k]"};
    for (size_t i = 0; i < 4; ++i)
        if (!std::isfinite(rhs[i])) fail(names[i], rhs[i]);
    // Every entry, so that no solver can come to a finite solution from it.
    if (evaluationFailed) rhs.fill(std::numeric_limits<double>::quiet_NaN());
    // Stored on failure too, so the same voltages return the NaN rhs again without evaluating the
    // models.
    rhsVgk = vgk;
    rhsVpk = vpk;
    rhsVsk = vsk;
    rhsFailed = evaluationFailed;
    return rhs.data();
}

double** Pentode::getJacobian(Eigen::VectorXd& x) {
    evaluationFailed = false;
    readNodeVoltages(x);
    const double vgk = gridVoltage - cathodeVoltage;
    const double vpk = plateVoltage - cathodeVoltage;
    const double vsk = screenVoltage - cathodeVoltage;
    // Below its cathode a plate or screen is taken at the cathode's
    // voltage, and beyond VgkMax the grid current holds its value: where
    // the equations themselves are asked for, no current moves with them there.
    const bool flat = context && context->isFlatBelowCathode();
    const bool gridCapped = flat && gridModel->model().capped(vgk);
    if (flat && (plateBelowCathode || screenBelowCathode || gridCapped)) context->noteFlattened();
    // Gradient index 0 is the derivative with respect to vgk, 1 with respect to vpk, 2 with
    // respect to vsk; the screen current's index 1 is not stamped.
    const double Gg = gridCapped ? 0.0 : gridModel->gradient(vgk, vpk, vsk)->at(0);
    const std::vector<double>& anode = *anodeModel->gradient(vgk, vpk, vsk);
    const double Pg = anode.at(0);
    const double Pp = flat && plateBelowCathode ? 0.0 : anode.at(1);
    const double Ps = flat && screenBelowCathode ? 0.0 : anode.at(2);
    const std::vector<double>& screenGradient = *screenModel->gradient(vgk, vpk, vsk);
    const double Sg = screenGradient.at(0);
    const double Ss = flat && screenBelowCathode ? 0.0 : screenGradient.at(2);
    const struct {
        const char* name;
        double value;
    } tests[] = {{"dIgdV", Gg}, {"dIpdVgk", Pg}, {"dIpdVpk", Pp}, {"dIpdVsk", Ps}, {"dIsdVgk", Sg}, {"dIsdVsk", Ss}};
    for (const auto& test : tests)
        if (!std::isfinite(test.value)) fail(test.name, test.value);
    // A non-finite derivative fills the whole block with NaN, as getRhs does its entries.
    if (evaluationFailed) {
        jacobian->fill(std::numeric_limits<double>::quiet_NaN());
        return jacobian->rows();
    }

    // Row i: the derivatives of the current flowing into the pentode at node i.
    StampBlock& j = *jacobian;
    // Every row and column adds to zero, so shifting all four voltages together changes no
    // current: the plate row gives Pp + Ps + Pg - (Pg + Pp + Ps) = 0, the plate column Pp + 0 + 0
    // - Pp = 0.
    j.at(plate, plate) = Pp;
    j.at(plate, screen) = Ps;
    j.at(plate, grid) = Pg;
    j.at(plate, cathode) = -(Pg + Pp + Ps);
    j.at(screen, plate) = 0.0;
    j.at(screen, screen) = Ss;
    j.at(screen, grid) = Sg;
    j.at(screen, cathode) = -(Sg + Ss);
    j.at(grid, plate) = 0.0;
    j.at(grid, screen) = 0.0;
    j.at(grid, grid) = Gg;
    j.at(grid, cathode) = -Gg;
    j.at(cathode, plate) = -Pp;
    j.at(cathode, screen) = -(Ps + Ss);
    j.at(cathode, grid) = -(Gg + Pg + Sg);
    j.at(cathode, cathode) = Pg + Pp + Ps + Gg + Sg + Ss;
    return j.rows();
}

// Every change while running is refused; refuseChange is told whether the request concerns a
// vector property.
void Pentode::checkControlledProperty(const std::string&, bool vector) const { refuseChange(vector); }

void Pentode::keepEstimateState() {
    // restoreEstimateState puts back the values kept here; forgetEstimateState zeroes them
    // instead.
    keptPlateVoltage = previousPlateVoltage;
    keptScreenVoltage = previousScreenVoltage;
}

void Pentode::restoreEstimateState() {
    previousPlateVoltage = keptPlateVoltage;
    previousScreenVoltage = keptScreenVoltage;
}

void Pentode::forgetEstimateState() {
    previousPlateVoltage = 0;
    previousScreenVoltage = 0;
}

bool Pentode::stateMovesEstimate(const Eigen::VectorXd& x) const {
    // True when limiting x's plate or screen voltage against its stored previous value would move
    // it; an unused node never counts.
    const double vk = nodeUsed[cathode] ? x[index[cathode]] : 0.0;
    return (nodeUsed[plate] && limitMoves(previousPlateVoltage, x[index[plate]], vk)) ||
           (nodeUsed[screen] && limitMoves(previousScreenVoltage, x[index[screen]], vk));
}

bool Pentode::gridCapped(const Eigen::VectorXd& x, bool orLastEvaluated) const {
    // With orLastEvaluated, also true when the last evaluated voltages put vgk past the cap, even
    // if x does not.
    const double vg = nodeUsed[grid] ? x[index[grid]] : 0.0;
    const double vk = nodeUsed[cathode] ? x[index[cathode]] : 0.0;
    const PowerLawGridCurrent& model = gridModel->model();
    return model.capped(vg - vk) || (orLastEvaluated && model.capped(gridVoltage - cathodeVoltage));
}

} // namespace qel
