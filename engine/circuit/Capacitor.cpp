/*
 * Keeps a capacitor's companion conductance and history source current as its context changes
 * analysis mode, sampling rate or solution. init registers it as a listener, so
 * samplingRateChanged recomputes the conductance through the selected rule, solutionUpdated turns
 * each solved sample into the next history source, and analysisChanged rearms the zero-current
 * start. getConductances and getRhs return null in DC, and otherwise return the stamp and the two
 * right-hand-side entries that solutionUpdated last filled.
 */
#include "engine/circuit/Capacitor.h"

#include <cmath>

#include "engine/circuit/Analysis.h"
#include "engine/circuit/MNAContext.h"
#include "engine/core/InvalidArgumentException.h"
#include "engine/core/Util.h"

namespace qel {

Capacitor::Capacitor()
    : conductanceRules{{"BackwardEuler", &Capacitor::backwardEulerConductance},
                       {"Trapezoidal", &Capacitor::trapezoidalConductance}},
      sourceRules{{"BackwardEuler", &Capacitor::backwardEulerSource}, {"Trapezoidal", &Capacitor::trapezoidalSource}},
      conductanceRule(&Capacitor::trapezoidalConductance), sourceRule(&Capacitor::trapezoidalSource) {}

Capacitor::~Capacitor() = default;

double Capacitor::backwardEulerConductance() const { return capacitance * samplingRate; }
double Capacitor::trapezoidalConductance() const { return 2.0 * capacitance * samplingRate; }
double Capacitor::backwardEulerSource() const { return -(conductance * branchVoltage); }
// With C = 1e-6 F and fs = 48000 Hz, G = 0.096 S, and with v = 1 V and s = 0.01 A, s' = -2·0.096·1
// - 0.01 = -0.202.
double Capacitor::trapezoidalSource() const { return -2.0 * conductance * branchVoltage - source; }

void Capacitor::init(const std::string& componentName, const PropertyMap& properties,
                     const std::shared_ptr<NameList>& names, MNAContext* owner) {
    NodalComponent::init(componentName, properties, names, owner);
    requireNodeCount(2, "Capacitor", "two");
    setProperties(properties);
    context->addListener(this);
}

void Capacitor::setProperties(const PropertyMap& properties) {
    auto found = properties.find("IntegrationScheme");
    if (found != properties.end()) {
        const std::string scheme = Util::stringConverter(found->second);
        auto conductanceFound = conductanceRules.find(scheme);
        auto sourceFound = sourceRules.find(scheme);
        // Both maps are checked before either rule is replaced, so an unknown scheme leaves the
        // conductance and source rules paired as they were.
        if (conductanceFound == conductanceRules.end() || sourceFound == sourceRules.end())
            throw InvalidArgumentException("Unknown IntegrationScheme " + scheme);
        sourceRule = sourceFound->second;
        conductanceRule = conductanceFound->second;
    }
    // setCapacitance recomputes the conductance with the rule just chosen, so a change of scheme
    // takes effect even when Capacitance is unchanged.
    setCapacitance(Util::floatConverter(requiredProperty(properties, "Capacitance", "Capacitor")), false);
}

void Capacitor::setCapacitance(double value, bool changed) {
    requireFinite(value, "Capacitance", "Capacitor", changed);
    if (!(value >= 0.0))
        throw InvalidArgumentException("propertyChanged: Capacitance cannot be negative. Capacitor name=" + name +
                                       ", value=" + toString(value));
    // A control that empties a capacitor would leave its history source
    // flipping sign every sample under the trapezoidal rule: a tone at the
    // Nyquist frequency that never decays. A description may still say 0 F.
    if (changed && value == 0.0)
        throw InvalidArgumentException("propertyChanged: Capacitance must be greater than 0. Capacitor name=" + name +
                                       ", value=" + toString(value));
    const double previous = capacitance;
    capacitance = value;
    // Until a positive rate is known, the conductance is left alone; samplingRateChanged computes
    // it once the rate arrives.
    if (!(samplingRate > 0.0)) return;
    const double companion = (this->*conductanceRule)();
    // A product that overflows, such as a huge capacitance times the rate, restores the previous
    // capacitance first, so a refusal by requireFinite leaves the component as it was.
    if (!std::isfinite(companion)) {
        capacitance = previous;
        requireFinite(companion, "Capacitance", "Capacitor", changed);
    }
    conductance = companion;
}

void Capacitor::propertiesChanged(const PropertyMap& properties) {
    setProperties(properties);
    context->setMatrixChanged(true);
}

void Capacitor::propertyChanged(const std::string& property, scalar value) {
    if (property != "Capacitance")
        throw InvalidArgumentException("propertyChanged: Invalid property: " + property + ". Capacitor name=" + name);
    setCapacitance(value, true);
    context->setMatrixChanged(true);
}

bool Capacitor::inTransient() const { return context->getAnalysis() != analysis_type::DC; }

void Capacitor::checkSamplingRate() {
    const double rate = context->getSamplingRate();
    if (!(rate > 0.0)) throw QELException("Capacitor: Sampling Rate has not been set for AC analysis");
    samplingRateChanged(rate);
}

void Capacitor::samplingRateChanged(double rate) {
    if (!(rate > 0.0)) throw InvalidArgumentException("Capacitor: Invalid sampling rate: " + toString(rate));
    samplingRate = rate;
    conductance = (this->*conductanceRule)();
}

double** Capacitor::getConductances() {
    if (!inTransient()) return nullptr;
    if (samplingRate <= 0.0) checkSamplingRate();
    conductances.setTwoTerminal(conductance);
    return conductances.rows();
}

double* Capacitor::getRhs(Eigen::VectorXd&) {
    if (!inTransient()) return nullptr;
    if (samplingRate <= 0.0) checkSamplingRate();
    return rhs.data();
}

void Capacitor::setNodeIndices(const std::shared_ptr<IndexList>& indices) {
    NodalComponent::setNodeIndices(indices);
    // A negative index marks a node without a row of its own, whose voltage solutionUpdated takes
    // as 0.
    firstNodeUsed = indices && !indices->empty() && (*indices)[0] >= 0;
    secondNodeUsed = indices && indices->size() > 1 && (*indices)[1] >= 0;
}

void Capacitor::solutionUpdated() {
    if (!inTransient()) return;
    if (samplingRate <= 0.0) checkSamplingRate();
    const Eigen::VectorXd& x = context->getSolution();
    branchVoltage = (firstNodeUsed ? x[(*nodeIndices)[0]] : 0.0) - (secondNodeUsed ? x[(*nodeIndices)[1]] : 0.0);
    if (firstStep) {
        // A zero branch current to start from, whatever the scheme.
        firstStep = false;
        // With s = -(G·v), the companion current G·v + s is 0.
        source = -(branchVoltage * conductance);
    } else {
        source = (this->*sourceRule)();
    }
    // Opposite signs drive the history current into one node and draw it from the other.
    rhs[0] = -source;
    rhs[1] = source;
}

void Capacitor::analysisChanged(int32_t oldMode, int32_t newMode) {
    // Entering AC from DC restarts the history, while leaving AC keeps it.
    if (oldMode != newMode && oldMode != analysis_type::AC) {
        firstStep = true;
        source = 0.0;
    }
}

void Capacitor::checkControlledProperty(const std::string& property, bool vector) const {
    if (vector) refuseChange(true);
    if (property != "Capacitance")
        throw InvalidArgumentException("propertyChanged: Invalid property: " + property + ". Capacitor name=" + name);
}

} // namespace qel
