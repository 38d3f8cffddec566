/*
 * Models a three-node triode entirely through a right-hand side and a Jacobian, with no linear
 * stamp and no current unknowns. Each getRhs or getJacobian call reads the node voltages from the
 * iterate and limits the plate against the cathode and the previous plate voltage. It writes that
 * limit back into x, then evaluates the grid and anode models only when Vgk or Vpk changed.
 * keepEstimateState and restoreEstimateState save and bring back the previous plate voltage that
 * the limiting depends on.
 */
#include "engine/circuit/Triode.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "engine/circuit/MNAContext.h"
#include "engine/circuit/PowerLawTriodeGridCurrent.h"
#include "engine/circuit/TriodeCurrent.h"
#include "engine/circuit/TriodeTypes.h"
#include "engine/circuit/TubeCurrentFactory.h"
#include "engine/circuit/TubeLimiter.h"
#include "engine/circuit/TubeParameters.h"

namespace qel {

namespace {
// Index order of the three-element rhs and the 3×3 Jacobian.
enum Node { plate = 0, grid = 1, cathode = 2 };
}

Triode::Triode() = default;

Triode::~Triode() = default;

void Triode::init(const std::string& componentName, const PropertyMap& properties,
                  const std::shared_ptr<NameList>& names, MNAContext* owner) {
    Component::init(componentName, properties, names, owner);
    // The stamps are 3×3: any other node count would index outside them.
    requireNodeCount(3, "Triode", "three");
    setProperties(properties);
    jacobian = std::make_unique<StampBlock>(3, 3);
}

void Triode::setProperties(const PropertyMap& properties) {
    const PropertyMap merged = tubeparameters::withBuiltInType(properties, triode::builtInTypes(), "triode");
    // Every "GridCurrent" selects the power-law model: it is the only one.
    auto grid = std::make_unique<PowerLawTriodeGridCurrent>();
    grid->setProperties(merged);
    auto anode = TubeCurrentFactory::createTriodeAnodeCurrent(tubeparameters::modelName(merged, "AnodeCurrent"));
    anode->setProperties(merged);
    // Both new models are fully configured before either replaces the old one, so a property error
    // leaves the previous pair in place.
    gridModel = std::move(grid);
    anodeModel = std::move(anode);
}

double** Triode::getConductances() { return nullptr; }
double** Triode::getB() { return nullptr; }
double** Triode::getC() { return nullptr; }
double** Triode::getD() { return nullptr; }
int32_t Triode::getNumberOfCurrents() { return 0; }
bool Triode::isNonlinear() { return true; }
bool Triode::hasRhs() { return true; }

void Triode::setNodeIndices(const std::shared_ptr<IndexList>& indices) {
    Component::setNodeIndices(indices);
    for (size_t i = 0; i < 3; ++i) {
        // A missing or negative index marks the node unused: its voltage reads as 0, and nothing
        // is written back into x for it.
        index[i] = indices && i < indices->size() ? (*indices)[i] : -1;
        nodeUsed[i] = index[i] >= 0;
    }
}

// Inline: every Newton iteration reads twice (the rhs, then the Jacobian).
inline void Triode::readNodeVoltages(Eigen::VectorXd& x) {
    const double vp = nodeUsed[plate] ? x[index[plate]] : 0.0;
    const double vg = nodeUsed[grid] ? x[index[grid]] : 0.0;
    const double vk = nodeUsed[cathode] ? x[index[cathode]] : 0.0;
    bool cut = false;
    // plateBelowCathode is kept for heldSlopes, which zeroes dI/dVpk while it is set.
    plateVoltage = limitAboveCathode(previousPlateVoltage, vp, vk, cut, plateBelowCathode);
    if (cut && context && context->limitMatters(plateVoltage - std::max(vp, vk), plateVoltage))
        context->noteEstimateLimited();
    gridVoltage = vg;
    cathodeVoltage = vk;
    // Writing the limited plate back makes the solver's iterate the limited point, which
    // SuccessiveApproximationsSolver records as where b was taken.
    if (nodeUsed[plate]) x[index[plate]] = plateVoltage;
}

void Triode::evaluate() {
    const double vgk = gridVoltage - cathodeVoltage;
    const double vpk = plateVoltage - cathodeVoltage;
    // getRhs and getJacobian both call this in one iteration; the second call finds the same
    // voltages and skips both models.
    if (vgk == evaluatedVgk && vpk == evaluatedVpk) return;
    gridModel->model().evaluate(vgk, gridCurrent, gridDVgk);
    anodeModel->evaluate(vgk, vpk, anodeCurrent, anodeDVgk, anodeDVpk);
    evaluatedVgk = vgk;
    evaluatedVpk = vpk;
}

double* Triode::getRhs(Eigen::VectorXd& x) {
    readNodeVoltages(x);
    evaluate();
    // Example: an anode current of 2e-3 and a grid current of 1e-5 give [-2e-3, -1e-5, 2.01e-3],
    // which sums to zero.
    rhs[plate] = -anodeCurrent;
    rhs[grid] = -gridCurrent;
    rhs[cathode] = anodeCurrent + gridCurrent;
    return rhs.data();
}

double** Triode::getJacobian(Eigen::VectorXd& x) {
    readNodeVoltages(x);
    evaluate();
    double gg = anodeDVgk;
    double gp = anodeDVpk;
    double cg = gridDVgk;
    // Slopes are zeroed only when the context asks for flat equations; otherwise the clamped
    // formulas' slopes stay in the Jacobian.
    if (context && context->isFlatBelowCathode()) [[unlikely]] {
        const int held = heldSlopes();
        if (held & heldVgkSlope) gg = 0.0;
        if (held & heldVpkSlope) gp = 0.0;
        if (held & heldGridSlope) cg = 0.0;
    }
    StampBlock& j = *jacobian;
    // Every row and every column sums to zero, so shifting all three voltages together changes no
    // current.
    j.at(plate, plate) = gp;
    j.at(plate, grid) = gg;
    j.at(plate, cathode) = -(gp + gg);
    j.at(grid, plate) = 0.0;
    j.at(grid, grid) = cg;
    j.at(grid, cathode) = -cg;
    j.at(cathode, plate) = -gp;
    j.at(cathode, grid) = -(gg + cg);
    j.at(cathode, cathode) = gp + gg + cg;
    return j.rows();
}

int Triode::heldSlopes() {
    // Where the equations themselves are asked for, no current moves with
    // a voltage that its model holds: a plate below its cathode (taken at
    // the cathode's voltage), a grid beyond its grid current's VgkMax, and
    // a voltage beyond the clamps of the anode current's formula. A solve's
    // own steps keep the slopes at the clamps, which steer them back.
    const double vgk = gridVoltage - cathodeVoltage;
    const double vpk = plateVoltage - cathodeVoltage;
    int held = 0;
    if (anodeModel->holdsInVgk(vgk, vpk)) held |= heldVgkSlope;
    if (plateBelowCathode || anodeModel->holdsInVpk(vgk, vpk)) held |= heldVpkSlope;
    if (gridModel->model().capped(vgk)) held |= heldGridSlope;
    if (held != 0) context->noteFlattened();
    return held;
}

void Triode::checkControlledProperty(const std::string&, bool vector) const { refuseChange(vector); }

void Triode::keepEstimateState() {
    keptPlateVoltage = previousPlateVoltage;
}

void Triode::restoreEstimateState() {
    previousPlateVoltage = keptPlateVoltage;
}

void Triode::forgetEstimateState() { previousPlateVoltage = 0; }

bool Triode::stateMovesEstimate(const Eigen::VectorXd& x) const {
    if (!nodeUsed[plate]) return false;
    const double vk = nodeUsed[cathode] ? x[index[cathode]] : 0.0;
    // A triode with no plate node has nothing for the limit to move.
    return limitMoves(previousPlateVoltage, x[index[plate]], vk);
}

bool Triode::gridCapped(const Eigen::VectorXd& x, bool orLastEvaluated) const {
    const double vg = nodeUsed[grid] ? x[index[grid]] : 0.0;
    const double vk = nodeUsed[cathode] ? x[index[cathode]] : 0.0;
    const PowerLawGridCurrent& model = gridModel->model();
    // orLastEvaluated also tests the voltages last evaluated, which can differ from x.
    return model.capped(vg - vk) || (orLastEvaluated && model.capped(gridVoltage - cathodeVoltage));
}

} // namespace qel
