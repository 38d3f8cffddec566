#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/circuit/TriodeCurrent.h"

namespace qel {

// What the triode anode models have in common: the guards and clamps around
// their closed formulas, and the tables on a regular (Vgk, Vpk) grid that
// replace those formulas by bilinear interpolation unless "DoNotInterpolate"
// is "true". A subclass supplies its parameters and closed formulas.
//
// The tables depend only on the model kind, its parameters and the grid, so
// they come from the process-wide TubeTableCache: every model with the same
// settings reads the same copy, built once on the configuring thread.
class TabulatedTriodeAnodeCurrent : public TriodeCurrent {
public:
    TabulatedTriodeAnodeCurrent();
    ~TabulatedTriodeAnodeCurrent() override;

    double current(double Vgk, double Vpk) const override;
    const std::shared_ptr<std::vector<double>>& gradient(double Vgk, double Vpk) override;
    bool dependsOnVgk() const override;
    bool dependsOnVpk() const override;
    double dIdVgk(double Vgk, double Vpk) const override;
    double dIdVpk(double Vgk, double Vpk) const override;
    // Beyond VgkMax; beyond VpMax only for the closed formulas (the tables
    // carry the current on with the last cell's slope).
    bool holdsInVgk(double Vgk, double Vpk) const override;
    bool holdsInVpk(double Vgk, double Vpk) const override;
    // One cut-off test and, where the current's cell is the derivatives'
    // cell, one set of interpolation weights for all three values.
    void evaluate(double Vgk, double Vpk, double& current, double& dVgk, double& dVpk) final;

    // The closed formulas, whatever "DoNotInterpolate" says.
    double closedCurrent(double Vgk, double Vpk) const;
    void closedGradient(double Vgk, double Vpk, double& dVgk, double& dVpk) const;

    // Table rows (Vgk points) and columns (Vpk points); 0 without tables.
    int32_t getRows() const;
    int32_t getColumns() const;

protected:
    // The formulas in double precision at clamped voltages (vg ≤ VgkMax,
    // 0 < vp ≤ VpMax).
    virtual double formulaCurrent(double vg, double vp) const = 0;
    virtual void formulaGradient(double vg, double vp, double& dVgk, double& dVpk) const = 0;

    // Reads "DoNotInterpolate", "DeltaVpk", "DeltaVgk", "VgkMax", "VgkMin" and
    // "VpMax" in that order; missing bounds throw "<owner>: <key> is not defined.".
    void readGrid(const PropertyMap& properties, const std::string& owner);
    // With tables on: the bounds' order, positive finite steps and a table of
    // at least two and at most tubeparameters::maxTablePoints points per axis.
    void validateGrid() const;
    // Takes the tables for this model's kind and parameters (numbers) from
    // the cache, building them when the process has none yet.
    void prepareTables(const std::string& kind, std::vector<double> numbers);

    bool doNotInterpolate = false;
    double VgkMax = 0;
    double VgkMin = 0;
    double VpMax = 0;
    double deltaVpk = 10.0;
    double inverseDeltaVpk = 0.1;
    double deltaVgk = 0.2;
    double inverseDeltaVgk = 5.0;

private:
    struct Tables;

    // The table values at one grid point, side by side, so that the four
    // corners of a cell are two pairs of neighbours in memory.
    enum Value { currentValue = 0, dVgkValue = 1, dVpkValue = 2, valuesPerPoint = 3 };

    bool cutOff(double Vgk, double Vpk) const;
    // The cell of the current (Vpk unclamped) and of the derivatives (vp
    // clamped to VpMax); see the lookup rules in current and gradient.
    void currentCell(double vg, double Vpk, int32_t& i, int32_t& j) const;
    void derivativeCell(double vg, double vp, int32_t& i, int32_t& j) const;
    // out[v - First] := the bilinear interpolation of value v, for the values
    // First … First + Count - 1, in cell (i, j) at (vg, x).
    template <int First, int Count>
    void interpolate(int32_t i, int32_t j, double vg, double x, double* out) const;
    // Both derivatives of the tables at a point that is not cut off.
    void lookupGradient(double Vgk, double Vpk, double* derivatives) const;
    // [dI/dVgk, dI/dVpk] at any point, by formula or table.
    void gradientAt(double Vgk, double Vpk, double* derivatives) const;

    std::shared_ptr<const Tables> tables;
    std::shared_ptr<std::vector<double>> gradientVector;
};

} // namespace qel
