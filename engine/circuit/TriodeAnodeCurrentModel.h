#pragma once

#include <array>
#include <string>
#include <vector>

#include "engine/circuit/TabulatedTriodeAnodeCurrent.h"
#include "engine/circuit/TubeParameters.h"
#include "engine/core/QELException.h"

namespace qel {

// One triode anode current model: the tables, guards and clamps of
// TabulatedTriodeAnodeCurrent around a formula. The formula supplies its
// class name (name, for messages and the table cache), its parameters as a
// table (tubeparameters::Parameter, in reading order) and
//   static double current(const Parameters&, double vg, double vp);
//   static void gradient(const Parameters&, double vg, double vp, double& dVgk, double& dVpk);
// in double precision at clamped voltages (vg ≤ VgkMax, 0 < vp ≤ VpMax).
//
// setProperties reads the parameters ("<name>: <key> is not defined." for a
// missing one), then the table grid, checks the parameters ("Triode: ...")
// and the grid, and takes the tables.
template <class Formula>
class TriodeAnodeCurrentModel : public TabulatedTriodeAnodeCurrent {
public:
    using Parameters = typename Formula::Parameters;

    void setProperties(const PropertyMap& properties) override {
        tubeparameters::readAll(properties, Formula::parameters, values, Formula::name);
        readGrid(properties, Formula::name);
        tubeparameters::checkAll("Triode", Formula::parameters, values);
        validateGrid();
        prepareTables(Formula::name, std::vector<double>(values.begin(), values.end()));
    }
    void setProperty(const std::string&, double) override {
        throw QELException(std::string(Formula::name) + "::setProperty is not yet implemented.");
    }

protected:
    double formulaCurrent(double vg, double vp) const override { return Formula::current(values, vg, vp); }
    void formulaGradient(double vg, double vp, double& dVgk, double& dVpk) const override {
        Formula::gradient(values, vg, vp, dVgk, dVpk);
    }

private:
    Parameters values{};
};

} // namespace qel
