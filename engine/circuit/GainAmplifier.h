#pragma once

#include "engine/circuit/NodalComponent.h"
#include "engine/circuit/StampBlock.h"

namespace qel {

// What the ideal gain amplifiers share: a fixed node count with no node at
// ground, the last node the output, and "Gain" (required, atof), also
// changeable at run time. An amplifier is a voltage-controlled voltage
// source from its output to ground, stamped into the linear matrix: one
// current unknown j enters the output node's equation (the current the
// amplifier supplies), and the branch equation v(output) - (what the kind
// makes of its inputs) = 0 holds the output. Every solver thus solves it
// exactly within the sample, also inside a feedback loop. No conductance,
// no right-hand side, no Jacobian.
class GainAmplifier : public NodalComponent {
public:
    // typeName names the kind in messages; countText spells the node count.
    GainAmplifier(const char* typeName, size_t nodeCount, const char* countText);
    ~GainAmplifier() override;

    void init(const std::string& name, const PropertyMap& properties, const std::shared_ptr<NameList>& nodeNames,
              MNAContext* context) override;
    // A changed gain changes the linear matrix.
    void propertiesChanged(const PropertyMap& properties) override;
    void propertyChanged(const std::string& name, scalar value) override;
    void checkControlledProperty(const std::string& name, bool vector) const override;
    using NodalComponent::propertyChanged;
    double** getConductances() override;
    double** getB() override;
    double** getC() override;
    int32_t getNumberOfCurrents() override;
    bool getImposedVoltageNodes(std::string& positive, std::string& negative) override;

    double getGain() const { return gain; }

protected:
    // Writes the input coefficients of the branch row: the gain the kind
    // applies to each input node's voltage, negated (the output's own
    // coefficient, 1, is written by the base).
    virtual void fillInputCoefficients(double* row) const = 0;

    double gain = 0;

private:
    void readGain(const PropertyMap& properties);
    void fillBranch();

    const char* typeName;
    size_t nodeCount;
    const char* countText;
    StampBlock incidence;
    StampBlock branch;
};

} // namespace qel
