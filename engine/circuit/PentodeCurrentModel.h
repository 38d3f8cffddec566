#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "engine/circuit/PentodeCurrent.h"
#include "engine/circuit/TubeParameters.h"
#include "engine/core/QELException.h"

namespace qel {

// A pentode current and its derivatives at one point (Vg1k, Vpk, Vg2k).
struct PentodeCurrentValues {
    double current = 0;
    double dIdVg1k = 0;
    double dIdVpk = 0;
    double dIdVg2k = 0;
};

// The parameters of a pentode current formula that reads a table of numbers
// (tubeparameters::Parameter) from the tube's properties: read in table order
// ("<owner>: <name> is not defined." for a missing one), then checked under
// the owner's name in table order, or in the formula's checkOrder when it has
// one.
template <class Formula>
struct PentodeParameterValues : std::array<double, std::size(Formula::parameters)> {
    void configure(const PropertyMap& properties) {
        tubeparameters::readAll(properties, Formula::parameters, *this, Formula::name);
        if constexpr (requires { Formula::checkOrder; })
            tubeparameters::checkAll(Formula::name, Formula::parameters, *this, Formula::checkOrder);
        else
            tubeparameters::checkAll(Formula::name, Formula::parameters, *this);
    }
};

// One pentode current model: the PentodeCurrent interface around a formula.
// The formula supplies its class name (name, for messages), its parameters
// (a type Parameters with configure(properties)), which voltages the current
// depends on (dependsOn, in the order Vg1k, Vpk, Vg2k) and
//   static PentodeCurrentValues evaluate(const Parameters&, double Vg1k,
//                                        double Vpk, double Vg2k, bool derivatives),
// which leaves the derivatives 0 when they are not asked for.
template <class Formula>
class PentodeCurrentModel : public PentodeCurrent {
public:
    using Parameters = typename Formula::Parameters;

    PentodeCurrentModel() : gradientVector(std::make_shared<std::vector<double>>(3, 0.0)) {}

    void setProperties(const PropertyMap& properties) override { parameters.configure(properties); }
    void setProperty(const std::string&, double) override {
        throw QELException(std::string(Formula::name) + "::setProperty is not yet implemented.");
    }
    double current(double Vg1k, double Vpk, double Vg2k) const override {
        return Formula::evaluate(parameters, Vg1k, Vpk, Vg2k, false).current;
    }
    // A derivative by a voltage the current does not depend on is never
    // written: it stays 0.
    const std::shared_ptr<std::vector<double>>& gradient(double Vg1k, double Vpk, double Vg2k) override {
        const PentodeCurrentValues values = Formula::evaluate(parameters, Vg1k, Vpk, Vg2k, true);
        std::vector<double>& d = *gradientVector;
        if (Formula::dependsOn[0]) d[0] = values.dIdVg1k;
        if (Formula::dependsOn[1]) d[1] = values.dIdVpk;
        if (Formula::dependsOn[2]) d[2] = values.dIdVg2k;
        return gradientVector;
    }
    bool dependsOnVg1k() const override { return Formula::dependsOn[0]; }
    bool dependsOnVpk() const override { return Formula::dependsOn[1]; }
    bool dependsOnVg2k() const override { return Formula::dependsOn[2]; }
    double dIdVg1k(double Vg1k, double Vpk, double Vg2k) const override {
        return Formula::evaluate(parameters, Vg1k, Vpk, Vg2k, true).dIdVg1k;
    }
    double dIdVpk(double Vg1k, double Vpk, double Vg2k) const override {
        return Formula::evaluate(parameters, Vg1k, Vpk, Vg2k, true).dIdVpk;
    }
    double dIdVg2k(double Vg1k, double Vpk, double Vg2k) const override {
        return Formula::evaluate(parameters, Vg1k, Vpk, Vg2k, true).dIdVg2k;
    }

protected:
    Parameters parameters{};

private:
    std::shared_ptr<std::vector<double>> gradientVector;
};

} // namespace qel
