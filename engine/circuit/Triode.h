#pragma once

#include <array>
#include <limits>
#include <memory>

#include "engine/circuit/Component.h"
#include "engine/circuit/StampBlock.h"

namespace qel {

class TriodeCurrent;
class PowerLawTriodeGridCurrent;

// A vacuum triode: nodes plate, grid, cathode (in that order). Its anode
// current comes from a model chosen by "AnodeCurrent" ("NormanKoren" by
// default, see TubeCurrentFactory), its grid current from the power-law grid
// model. Parameters come from a built-in type ("Type": "12AX7", "12AY7"),
// from explicit properties, or both; explicit ones win.
//
// No linear stamp: every evaluation first limits the plate of the solver's
// estimate relative to the cathode (not below it, and a plate-cathode step of
// at most a factor two from the previous evaluation; no node is held against
// ground), writes the limited plate voltage back into x, and returns the
// injected currents or their 3×3 Jacobian.
//
// Threading: init on the reading thread; getRhs and getJacobian on the
// circuit's thread. The limiter remembers the previous plate voltage, so a
// triode is evaluated by one thread at a time. Evaluation allocates nothing.
class Triode : public Component {
public:
    Triode();
    ~Triode() override;

    // Throws "Triode must have three nodes", "Invalid built-in triode type: "
    // + type, or the models' own messages.
    void init(const std::string& name, const PropertyMap& properties, const std::shared_ptr<NameList>& nodeNames,
              MNAContext* context) override;
    // Nothing of it changes while the circuit runs.
    void checkControlledProperty(const std::string& name, bool vector) const override;
    double** getConductances() override;
    double** getB() override;
    double** getC() override;
    double** getD() override;
    double* getRhs(Eigen::VectorXd& x) override;
    int32_t getNumberOfCurrents() override;
    bool isNonlinear() override;
    double** getJacobian(Eigen::VectorXd& x) override;
    void keepEstimateState() override;
    void restoreEstimateState() override;
    void forgetEstimateState() override;
    bool hasEstimateState() const override { return true; }
    bool stateMovesEstimate(const Eigen::VectorXd& x) const override;
    bool gridCapped(const Eigen::VectorXd& x, bool orLastEvaluated) const override;
    bool hasGrid() const override { return true; }
    void setNodeIndices(const std::shared_ptr<IndexList>& indices) override;
    bool hasRhs() override;

    // Where getRhs and getJacobian leave their entries: the three rhs
    // entries, and the Jacobian row by row (entry r, c at jacobianPlace(r,
    // c)). The storage stays put from init on.
    const double* rhsEntries() const { return rhs.data(); }
    const double* jacobianEntries() { return &jacobian->at(0, 0); }
    static constexpr int32_t jacobianPlace(int32_t row, int32_t column) { return 3 * row + column; }

    // The limited voltages of the last evaluation.
    double getPlateVoltage() const { return plateVoltage; }
    double getGridVoltage() const { return gridVoltage; }
    double getCathodeVoltage() const { return cathodeVoltage; }

private:
    void setProperties(const PropertyMap& properties);
    void readNodeVoltages(Eigen::VectorXd& x);
    // The currents and their derivatives at the limited voltages. A Newton
    // step asks for the rhs and then the Jacobian at the same estimate: the
    // second call reuses the values of the first.
    void evaluate();
    // Which slopes the equations themselves do not have at the last
    // evaluation (MNAContext::setFlatBelowCathode): the anode current's in
    // Vgk and in Vpk, the grid current's. Only the check of a solve asks,
    // so it stays out of the steps' way.
    static constexpr int heldVgkSlope = 1;
    static constexpr int heldVpkSlope = 2;
    static constexpr int heldGridSlope = 4;
    [[gnu::noinline, gnu::cold]] int heldSlopes();

    std::shared_ptr<TriodeCurrent> anodeModel;
    std::unique_ptr<PowerLawTriodeGridCurrent> gridModel;
    std::array<double, 3> rhs{};
    std::unique_ptr<StampBlock> jacobian;
    std::array<bool, 3> nodeUsed{};
    std::array<int32_t, 3> index{-1, -1, -1};
    double plateVoltage = 0;
    // Whether the last evaluation took the plate, below its cathode, at the
    // cathode's voltage.
    bool plateBelowCathode = false;
    // Above the cathode.
    double previousPlateVoltage = 0;
    double keptPlateVoltage = 0;
    double gridVoltage = 0;
    double cathodeVoltage = 0;
    // The point evaluate last computed (NaN: none yet) and its results.
    double evaluatedVgk = std::numeric_limits<double>::quiet_NaN();
    double evaluatedVpk = std::numeric_limits<double>::quiet_NaN();
    double anodeCurrent = 0;
    double anodeDVgk = 0;
    double anodeDVpk = 0;
    double gridCurrent = 0;
    double gridDVgk = 0;
};

} // namespace qel
