#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Types.h"

namespace qel {

// Grid current of a tube as a power of the grid-cathode voltage alone:
//   x = Vgk + Vc,  Ig = Igc·min(x, VgkMax)^N for x ≥ 0, else 0.
// Interpolated in a table on a regular grid of x unless "DoNotInterpolate"
// is "true"; the table comes from the process-wide TubeTableCache. Wrapped
// for the triode by PowerLawTriodeGridCurrent.
class PowerLawGridCurrent {
public:
    PowerLawGridCurrent();
    virtual ~PowerLawGridCurrent();

    // Reads "Vc", "Igc", "N" (required), "VgkMax", "DeltaVgk" and
    // "DoNotInterpolate" (optional) and builds or shares the table.
    virtual void setProperties(const PropertyMap& properties);
    virtual void setProperty(const std::string& name, double value);
    virtual double current(double Vgk) const;
    virtual double dIdVgk(double Vgk) const;
    // Whether Vgk lies beyond VgkMax, where the current holds its value at
    // VgkMax and dIdVgk answers its slope there (a limited voltage's: the
    // current itself does not move with Vgk).
    bool capped(double Vgk) const { return Vgk + Vc > VgkMax; }
    // current and dIdVgk at one voltage, from one table cell.
    void evaluate(double Vgk, double& current, double& derivative) const;

    // The closed formulas, whatever "DoNotInterpolate" says.
    double closedCurrent(double Vgk) const;
    double closedDIdVgk(double Vgk) const;

    // Number of table entries; 0 without a table.
    int32_t getEntries() const;

private:
    struct Table;

    double offsetVoltage(double Vgk) const;
    // The table cell of x ≥ 0, and the value there; from VgkMax on the last
    // entry.
    int32_t cell(double x) const;
    double lookup(const std::vector<double>& table, double x, int32_t k) const;

    double Vc = 0;
    double Igc = 0;
    double N = 0;
    double VgkMax = 8.0;
    double deltaVgk = 0.01;
    double inverseDeltaVgk = 100.0;
    bool doNotInterpolate = false;
    std::shared_ptr<const Table> table;
};

} // namespace qel
