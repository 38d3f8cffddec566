#pragma once

#include <array>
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
// No linear stamp: every evaluation first limits the node voltages of the
// solver's estimate (cathode not below 0, plate not below grid, cathode or 0,
// and a plate step of at most a factor two from the previous evaluation),
// writes the limited plate and cathode voltages back into x, and returns the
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
    scalar** getConductances() override;
    scalar** getB() override;
    scalar** getC() override;
    scalar** getD() override;
    scalar* getRhs(Eigen::VectorXf& x) override;
    int32_t getNumberOfCurrents() override;
    bool isNonlinear() override;
    scalar** getJacobian(Eigen::VectorXf& x) override;
    void setNodeIndices(const std::shared_ptr<IndexList>& indices) override;
    bool hasRhs() override;

    // The limited voltages of the last evaluation.
    scalar getPlateVoltage() const { return plateVoltage; }
    scalar getGridVoltage() const { return gridVoltage; }
    scalar getCathodeVoltage() const { return cathodeVoltage; }

private:
    void setProperties(const PropertyMap& properties);
    void readNodeVoltages(Eigen::VectorXf& x);

    std::shared_ptr<TriodeCurrent> anodeModel;
    std::unique_ptr<PowerLawTriodeGridCurrent> gridModel;
    std::array<scalar, 3> rhs{};
    std::unique_ptr<StampBlock> jacobian;
    std::array<bool, 3> nodeUsed{};
    std::array<int32_t, 3> index{-1, -1, -1};
    scalar plateVoltage = 0;
    scalar previousPlateVoltage = 0;
    scalar gridVoltage = 0;
    scalar cathodeVoltage = 0;
};

} // namespace qel
