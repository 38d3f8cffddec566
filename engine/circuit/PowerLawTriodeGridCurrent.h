/*
 * Adapts a one-variable power-law grid current to the two-voltage triode current interface: every
 * value and derivative comes from the held PowerLawGridCurrent at Vgk, and the Vpk argument is
 * ignored.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/circuit/PowerLawGridCurrent.h"
#include "engine/circuit/TriodeCurrent.h"
#include "engine/core/QELException.h"

namespace qel {

// The triode's grid current: the power-law grid current of Vgk; Vpk plays no part.
class PowerLawTriodeGridCurrent final : public TriodeCurrent {
public:
    void setProperties(const PropertyMap& properties) override { grid.setProperties(properties); }
    // Single-property updates are refused with a QELException, so properties can only be set as a
    // whole map through setProperties.
    void setProperty(const std::string&, double) override {
        throw QELException("PowerLawTriodeGridCurrent::setProperty is not yet implemented.");
    }
    double current(double Vgk, double) const override { return grid.current(Vgk); }
    // Only dI/dVgk is written; dI/dVpk stays 0.
    const std::shared_ptr<std::vector<double>>& gradient(double Vgk, double) override {
        (*gradientVector)[0] = grid.dIdVgk(Vgk);
        return gradientVector;
    }
    bool dependsOnVgk() const override { return true; }
    bool dependsOnVpk() const override { return false; }
    double dIdVgk(double Vgk, double) const override { return grid.dIdVgk(Vgk); }
    double dIdVpk(double, double) const override { return 0.0; }

    const PowerLawGridCurrent& model() const { return grid; }

private:
    PowerLawGridCurrent grid;
    // Entry 0 holds dI/dVgk and entry 1 holds dI/dVpk. gradient returns this same shared vector on
    // every call, so a caller that keeps it sees each later call's value.
    std::shared_ptr<std::vector<double>> gradientVector = std::make_shared<std::vector<double>>(2, 0.0);
};

} // namespace qel
