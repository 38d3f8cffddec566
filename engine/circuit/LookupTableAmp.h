#pragma once

#include <memory>
#include <vector>

#include "engine/circuit/Component.h"
#include "engine/circuit/StampBlock.h"

namespace qel {

// A tabulated amplifier stage: nodes input, output and, with "UseFeedback",
// a feedback node (none ground). It holds its output node at Vout(u) and,
// with "UseInputCurrent" (atoi = 1, the default), draws Iin(u) from its input
// node, where u = v(input) - VinMin (minus v(feedback) with feedback). Both
// tables lie on one grid VinMin + k·DeltaV and are interpolated linearly;
// over the first interval and below it the output is the first entry, at
// and beyond the last grid point the last entry.
//
// Properties: "VinMin", "VinMax", "DeltaV" (required, atof; DeltaV > 0),
// "UseFeedback", "UseInputCurrent", and the tables "Vout" and "Iin" as
// numbers separated by "|". Vout must not be empty and, with the input
// current, Iin must be as long as Vout. The tables can be refilled from text
// (propertiesChanged) or replaced by vectors of their current length
// (propertyChanged), which are then shared with the caller.
//
// With the input current the component is nonlinear: its Jacobian holds
// dIin/du at (input, input) and, with feedback, its negative at
// (input, feedback). The right-hand side and Jacobian have one entry per
// node; the feedback node draws no current.
//
// Threading: init and table changes on the thread that owns the circuit,
// between blocks; getRhs and getJacobian on the circuit's thread, without
// allocating.
class LookupTableAmp : public Component {
public:
    using Table = std::vector<scalar>;

    LookupTableAmp();
    ~LookupTableAmp() override;

    void init(const std::string& name, const PropertyMap& properties, const std::shared_ptr<NameList>& nodeNames,
              MNAContext* context) override;
    void propertiesChanged(const PropertyMap& properties) override;
    void propertyChanged(const std::string& name, const std::shared_ptr<std::vector<scalar>>& values) override;
    void checkControlledProperty(const std::string& name, bool vector) const override;
    using Component::propertyChanged;
    double** getConductances() override;
    double** getB() override;
    double** getC() override;
    double** getD() override;
    double* getRhs(Eigen::VectorXd& x) override;
    int32_t getNumberOfCurrents() override;
    bool isNonlinear() override;
    double** getJacobian(Eigen::VectorXd& x) override;
    bool hasRhs() override;
    bool fixesNodeVoltage() override;

    const std::shared_ptr<Table>& getVout() const { return vout; }
    const std::shared_ptr<Table>& getIin() const { return iin; }
    const std::shared_ptr<Table>& getIinSlope() const { return iinSlope; }

private:
    struct Position {
        double u = 0;       // the controlling voltage above VinMin
        double t = 0;       // u in grid steps
    };
    enum Node { input = 0, output = 1, feedback = 2 };

    double readRequired(const PropertyMap& properties, const char* key) const;
    // Throws requireFinite's message for the first entry that is not finite.
    void requireFiniteEntries(const Table& table, const char* key, bool changed) const;
    void setTables(const PropertyMap& properties);
    void checkTables(const Table& voutTable, const Table* iinTable) const;
    void computeDerivatives();
    Position position(const Eigen::VectorXd& x) const;
    // Linear interpolation in a table of at least one entry: the first entry
    // below grid point 1, the last one from the last grid point on.
    double interpolate(const Table& table, const Position& at) const;

    bool useFeedback = false;
    std::unique_ptr<StampBlock> jacobian;
    std::vector<double> rhs;
    double vinMin = 0;
    double vinMax = 0;
    double r = 0;
    double deltaV = 0;
    std::shared_ptr<Table> vout;
    std::shared_ptr<Table> iin;
    std::shared_ptr<Table> iinSlope;
    bool useInputCurrent = true;
};

} // namespace qel
