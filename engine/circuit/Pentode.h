#pragma once

#include <array>
#include <limits>
#include <memory>

#include "engine/circuit/Component.h"
#include "engine/circuit/StampBlock.h"

namespace qel {

class PentodeCurrent;
class PowerLawPentodeGridCurrent;

// A vacuum pentode: nodes plate, screen grid, control grid, cathode (in that
// order). Its anode and screen currents come from models chosen by
// "AnodeCurrent" and "ScreenCurrent" ("NormanKoren" by default, see
// TubeCurrentFactory), its control-grid current from the power-law grid
// model. Parameters come from a built-in type ("Type": "JJEL34", "5881",
// "GE6L6GC", "KT66", "GE6V6GT"), from explicit properties, or both; explicit
// ones win.
//
// No linear stamp: every evaluation first limits the voltages of the
// solver's estimate relative to the cathode (plate and screen not below the
// cathode, and each plate-cathode and screen-cathode voltage at most a factor
// two away from its previous evaluation; no node is held against ground),
// writes the limited plate and screen voltages back into x, and returns the
// injected currents or their 4×4 Jacobian. When a current or derivative is
// not a finite number the whole rhs (or Jacobian) is returned as NaN, so the
// solve fails and the circuit drops the sample; lastFailure names the first
// failed value and the limited voltages, built only when asked.
//
// Threading: init on the reading thread; getRhs and getJacobian on the
// circuit's thread. The limiter remembers the previous plate and screen
// voltages, so a pentode is evaluated by one thread at a time. Evaluation
// allocates nothing, and throws nothing, also when it fails.
class Pentode : public Component {
public:
    Pentode();
    ~Pentode() override;

    // Throws "Pentode must have four nodes", "Invalid built-in pentode type: "
    // + type, the factory's message for an unknown model, or the models' own.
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

    // The limited voltages of the last evaluation.
    double getPlateVoltage() const { return plateVoltage; }
    double getScreenVoltage() const { return screenVoltage; }
    double getGridVoltage() const { return gridVoltage; }
    double getCathodeVoltage() const { return cathodeVoltage; }
    // What made the latest evaluation that failed fail ("Pentode: <value> is
    // not a valid number: <number>, vg=…, vp=…, vk=…, vs=…"); empty when none
    // has.
    std::string lastFailure() const;

private:
    void setProperties(const PropertyMap& properties);
    void readNodeVoltages(Eigen::VectorXd& x);
    // Records the first failed value of the evaluation under way with the limited voltages.
    void fail(const char* test, double value);

    std::shared_ptr<PentodeCurrent> anodeModel;
    std::unique_ptr<PowerLawPentodeGridCurrent> gridModel;
    std::shared_ptr<PentodeCurrent> screenModel;
    std::array<double, 4> rhs{};
    // The voltages rhs was computed at (none: NaN), and whether it failed.
    double rhsVgk = std::numeric_limits<double>::quiet_NaN();
    double rhsVpk = std::numeric_limits<double>::quiet_NaN();
    double rhsVsk = std::numeric_limits<double>::quiet_NaN();
    bool rhsFailed = false;
    std::unique_ptr<StampBlock> jacobian;
    std::array<bool, 4> nodeUsed{};
    std::array<int32_t, 4> index{-1, -1, -1, -1};
    double plateVoltage = 0;
    double screenVoltage = 0;
    // Whether the last evaluation took the plate, or the screen, below its
    // cathode at the cathode's voltage.
    bool plateBelowCathode = false;
    bool screenBelowCathode = false;
    // Above the cathode.
    double previousPlateVoltage = 0;
    double previousScreenVoltage = 0;
    double keptPlateVoltage = 0;
    double keptScreenVoltage = 0;
    double gridVoltage = 0;
    double cathodeVoltage = 0;
    // Whether the evaluation under way has failed; the first failed value of
    // the latest evaluation that failed (none: null), and the limited voltages
    // vg, vp, vk, vs it was computed at.
    bool evaluationFailed = false;
    const char* failedTest = nullptr;
    double failedValue = 0;
    std::array<double, 4> failedVoltages{};
};

} // namespace qel
