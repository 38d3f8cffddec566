#pragma once

#include "engine/circuit/Component.h"
#include "engine/circuit/StampBlock.h"

namespace qel {

// An ideal voltage source between two nodes, the first positive: the source
// value V is v(first) - v(second). It works in one of two forms, fixed when
// init returns:
// - branch form: one current unknown j (entering at the first node), the
//   incidence blocks B = [[1], [-1]] and C = [[1, -1]], and V on the right-
//   hand side of the branch equation;
// - fixed form: no current; the source holds its one non-ground node at V
//   (or -V when that node is the second) and the context gives that node a
//   unit row.
// The fixed form is used when exactly one node is ground, unless
// "UseFixedVoltage" is anything but "true". A source between two non-ground
// nodes always takes the branch form: holding one node against ground would
// not model it.
class VoltageSource : public Component {
public:
    VoltageSource();
    ~VoltageSource() override;

    void init(const std::string& name, const PropertyMap& properties, const std::shared_ptr<NameList>& nodeNames,
              MNAContext* context) override;
    double** getConductances() override { return nullptr; }
    double** getB() override;
    double** getC() override;
    double** getD() override { return nullptr; }
    int32_t getNumberOfCurrents() override;
    bool isNonlinear() override { return false; }
    double** getJacobian(Eigen::VectorXd&) override { return nullptr; }
    bool hasRhs() override { return true; }
    // The source value: an input sample or a setting, never the estimate.
    bool rhsDependsOnEstimate() override { return false; }
    bool fixesNodeVoltage() override;
    // Its two nodes, in either form.
    bool getImposedVoltageNodes(std::string& positive, std::string& negative) override;
    bool isIndependentSource() const override { return true; }

    // Reads the kind's properties.
    virtual void setProperties(const PropertyMap& properties) = 0;

    bool usesFixedForm() const { return fixed; }

protected:
    // Checks the two nodes and picks the node the fixed form would hold.
    void pickFixedNode(const char* typeName);
    // "UseFixedVoltage", while the form may still change (before the context
    // has recorded it at the end of init).
    void readForm(const PropertyMap& properties);
    // Called last in init: the context records the form when the source is added.
    void lockForm() { formLocked = true; }

    bool fixed = false;

private:
    StampBlock incidence{2, 1};
    StampBlock branch{1, 2};
    bool fixedFormPossible = false;
    bool formLocked = false;
};

} // namespace qel
