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

    scalar current(scalar Vgk, scalar Vpk) const override;
    const std::shared_ptr<std::vector<scalar>>& gradient(scalar Vgk, scalar Vpk) override;
    bool dependsOnVgk() const override;
    bool dependsOnVpk() const override;
    scalar dIdVgk(scalar Vgk, scalar Vpk) const override;
    scalar dIdVpk(scalar Vgk, scalar Vpk) const override;

    // The closed formulas, whatever "DoNotInterpolate" says.
    scalar closedCurrent(scalar Vgk, scalar Vpk) const;
    void closedGradient(scalar Vgk, scalar Vpk, scalar& dVgk, scalar& dVpk) const;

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
    float VgkMax = 0;
    float VgkMin = 0;
    float VpMax = 0;
    float deltaVpk = 10.0f;
    float inverseDeltaVpk = 0.1f;
    float deltaVgk = 0.2f;
    float inverseDeltaVgk = 5.0f;

private:
    struct Tables;

    bool cutOff(scalar Vgk, scalar Vpk) const;
    float interpolate(const std::vector<float>& table, int32_t i, int32_t j, float vg, float x) const;
    float lookupDerivative(const std::vector<float>& table, scalar Vgk, scalar Vpk) const;

    std::shared_ptr<const Tables> tables;
    std::shared_ptr<std::vector<scalar>> gradientVector;
};

} // namespace qel
