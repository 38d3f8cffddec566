#pragma once

#include <array>
#include <string>
#include <unordered_map>

#include "engine/circuit/NodalComponent.h"
#include "engine/circuit/MNAEventListener.h"
#include "engine/circuit/StampBlock.h"

namespace qel {

// A capacitor between its two nodes ("Capacitance", farads, required).
// Open in DC analysis. In transient analysis it is its companion model: a
// conductance G in parallel with a history current source s, after
// "IntegrationScheme" "Trapezoidal" (default: G = 2·C·fs, s' = -2·G·v - s) or
// "BackwardEuler" (G = C·fs, s' = -(G·v)), v being the branch voltage of the
// sample just solved. The history restarts (s = -(G·v) at the next step)
// whenever the circuit leaves DC analysis. 0 F is taken from a description
// and refused from a control.
class Capacitor : public NodalComponent, public MNAEventListener {
public:
    Capacitor();
    ~Capacitor() override;

    void init(const std::string& name, const PropertyMap& properties, const std::shared_ptr<NameList>& nodeNames,
              MNAContext* context) override;
    void propertiesChanged(const PropertyMap& properties) override;
    void propertyChanged(const std::string& name, scalar value) override;
    void checkControlledProperty(const std::string& name, bool vector) const override;
    using NodalComponent::propertyChanged;
    double** getConductances() override;
    double* getRhs(Eigen::VectorXd& x) override;
    void setNodeIndices(const std::shared_ptr<IndexList>& indices) override;
    bool hasRhs() override { return true; }
    // The history source, advanced between solves.
    bool rhsDependsOnEstimate() override { return false; }

    void samplingRateChanged(double samplingRate) override;
    void solutionUpdated() override;
    void analysisChanged(int32_t oldMode, int32_t newMode) override;
    bool conductsInTransientOnly() const override { return true; }

    double getCompanionConductance() const { return conductance; }
    double getHistorySource() const { return source; }

private:
    using Rule = double (Capacitor::*)() const;

    void setProperties(const PropertyMap& properties);
    // changed: a control set it (the refusals say so).
    void setCapacitance(double value, bool changed);
    void checkSamplingRate();
    bool inTransient() const;
    double backwardEulerConductance() const;
    double trapezoidalConductance() const;
    double backwardEulerSource() const;
    double trapezoidalSource() const;

    StampBlock conductances{2, 2};
    std::array<double, 2> rhs{0.0, 0.0};
    double capacitance = 0.0;
    double samplingRate = -1.0;
    double conductance = 0.0;
    double source = 0.0;
    double branchVoltage = 0.0;
    bool firstNodeUsed = false;
    bool secondNodeUsed = false;
    bool firstStep = true;
    std::unordered_map<std::string, Rule> conductanceRules;
    std::unordered_map<std::string, Rule> sourceRules;
    Rule conductanceRule;
    Rule sourceRule;
};

} // namespace qel
