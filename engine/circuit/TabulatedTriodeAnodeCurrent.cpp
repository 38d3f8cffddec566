#include "engine/circuit/TabulatedTriodeAnodeCurrent.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/circuit/TubeParameters.h"
#include "engine/circuit/TubeTableCache.h"
#include "engine/core/InvalidArgumentException.h"
#include "engine/core/Util.h"

namespace qel {

// Row-major: entry (i, j) of a table lies at i·columns + j.
struct TabulatedTriodeAnodeCurrent::Tables {
    int32_t rows = 0;
    int32_t columns = 0;
    std::vector<double> current;
    std::vector<double> dIdVgk;
    std::vector<double> dIdVpk;
};

namespace {

// The cell index for a non-negative quotient, capped at the last cell; a
// quotient beyond the integer range also means the last cell.
int32_t cellIndex(double quotient, int32_t lastCell) {
    if (!(quotient < 2147483520.0)) return lastCell;
    return std::min(static_cast<int32_t>(quotient), lastCell);
}

} // namespace

TabulatedTriodeAnodeCurrent::TabulatedTriodeAnodeCurrent()
    : gradientVector(std::make_shared<std::vector<double>>(2, 0.0)) {}

TabulatedTriodeAnodeCurrent::~TabulatedTriodeAnodeCurrent() = default;

bool TabulatedTriodeAnodeCurrent::dependsOnVgk() const { return true; }

bool TabulatedTriodeAnodeCurrent::dependsOnVpk() const { return true; }

int32_t TabulatedTriodeAnodeCurrent::getRows() const { return tables ? tables->rows : 0; }

int32_t TabulatedTriodeAnodeCurrent::getColumns() const { return tables ? tables->columns : 0; }

bool TabulatedTriodeAnodeCurrent::cutOff(double Vgk, double Vpk) const {
    // Written so that a NaN voltage also counts as cut off.
    return !(Vpk > 0) || !(Vgk >= VgkMin);
}

double TabulatedTriodeAnodeCurrent::closedCurrent(double Vgk, double Vpk) const {
    if (cutOff(Vgk, Vpk)) return 0.0;
    double vg = std::min(Vgk, VgkMax);
    double vp = std::min(Vpk, VpMax);
    return static_cast<double>(formulaCurrent(vg, vp));
}

void TabulatedTriodeAnodeCurrent::closedGradient(double Vgk, double Vpk, double& dVgk, double& dVpk) const {
    if (cutOff(Vgk, Vpk)) {
        dVgk = 0.0;
        dVpk = 0.0;
        return;
    }
    double vg = std::min(Vgk, VgkMax);
    double vp = std::min(Vpk, VpMax);
    double g = 0, p = 0;
    formulaGradient(vg, vp, g, p);
    dVgk = static_cast<double>(g);
    dVpk = static_cast<double>(p);
}

double TabulatedTriodeAnodeCurrent::interpolate(const std::vector<double>& table, int32_t i, int32_t j, double vg,
                                               double x) const {
    const int32_t columns = tables->columns;
    const double* row0 = table.data() + static_cast<size_t>(i) * columns;
    const double* row1 = row0 + columns;
    double g0 = static_cast<double>(i) * deltaVgk + VgkMin;
    double g1 = g0 + deltaVgk;
    double p0 = deltaVpk * static_cast<double>(j);
    double p1 = p0 + deltaVpk;
    double below = row0[j] * (g1 - vg) + row1[j] * (vg - g0);
    double above = row0[j + 1] * (g1 - vg) + row1[j + 1] * (vg - g0);
    return (below * (p1 - x) + above * (x - p0)) / (deltaVgk * deltaVpk);
}

double TabulatedTriodeAnodeCurrent::current(double Vgk, double Vpk) const {
    if (doNotInterpolate || !tables) return closedCurrent(Vgk, Vpk);
    if (cutOff(Vgk, Vpk)) return 0.0;
    double vg = std::min(Vgk, VgkMax);
    // Vpk is not clamped here: above the table the current continues with
    // the slope of the last cell.
    int32_t j = cellIndex(Vpk / deltaVpk, tables->columns - 2);
    int32_t i = cellIndex((vg - VgkMin) / deltaVgk, tables->rows - 2);
    return interpolate(tables->current, i, j, vg, Vpk);
}

double TabulatedTriodeAnodeCurrent::lookupDerivative(const std::vector<double>& table, double Vgk, double Vpk) const {
    double vg = std::min(Vgk, VgkMax);
    double vp = std::min(Vpk, VpMax);
    int32_t j = cellIndex(inverseDeltaVpk * vp, tables->columns - 2);
    int32_t i = cellIndex((vg - VgkMin) * inverseDeltaVgk, tables->rows - 2);
    return interpolate(table, i, j, vg, vp);
}

const std::shared_ptr<std::vector<double>>& TabulatedTriodeAnodeCurrent::gradient(double Vgk, double Vpk) {
    std::vector<double>& g = *gradientVector;
    if (doNotInterpolate || !tables) {
        closedGradient(Vgk, Vpk, g[0], g[1]);
    } else if (cutOff(Vgk, Vpk)) {
        g[0] = 0.0;
        g[1] = 0.0;
    } else {
        // Both derivatives share one cell.
        const double vg = std::min(Vgk, VgkMax);
        const double vp = std::min(Vpk, VpMax);
        const int32_t j = cellIndex(inverseDeltaVpk * vp, tables->columns - 2);
        const int32_t i = cellIndex((vg - VgkMin) * inverseDeltaVgk, tables->rows - 2);
        g[0] = interpolate(tables->dIdVgk, i, j, vg, vp);
        g[1] = interpolate(tables->dIdVpk, i, j, vg, vp);
    }
    return gradientVector;
}

double TabulatedTriodeAnodeCurrent::dIdVgk(double Vgk, double Vpk) const {
    if (doNotInterpolate || !tables) {
        double g = 0, p = 0;
        closedGradient(Vgk, Vpk, g, p);
        return g;
    }
    return cutOff(Vgk, Vpk) ? 0.0 : lookupDerivative(tables->dIdVgk, Vgk, Vpk);
}

double TabulatedTriodeAnodeCurrent::dIdVpk(double Vgk, double Vpk) const {
    if (doNotInterpolate || !tables) {
        double g = 0, p = 0;
        closedGradient(Vgk, Vpk, g, p);
        return p;
    }
    return cutOff(Vgk, Vpk) ? 0.0 : lookupDerivative(tables->dIdVpk, Vgk, Vpk);
}

void TabulatedTriodeAnodeCurrent::readGrid(const PropertyMap& properties, const std::string& owner) {
    if (const std::string* text = tubeparameters::find(properties, "DoNotInterpolate"))
        doNotInterpolate = Util::boolConverter(*text);
    if (const std::string* text = tubeparameters::find(properties, "DeltaVpk")) deltaVpk = Util::floatConverter(*text);
    inverseDeltaVpk = 1.0 / deltaVpk;
    if (const std::string* text = tubeparameters::find(properties, "DeltaVgk")) deltaVgk = Util::floatConverter(*text);
    inverseDeltaVgk = 1.0 / deltaVgk;
    VgkMax = Util::floatConverter(tubeparameters::require(properties, "VgkMax", owner));
    VgkMin = Util::floatConverter(tubeparameters::require(properties, "VgkMin", owner));
    VpMax = Util::floatConverter(tubeparameters::require(properties, "VpMax", owner));
}

void TabulatedTriodeAnodeCurrent::validateGrid() const {
    if (doNotInterpolate) return;
    if (!(VgkMax > VgkMin))
        throw InvalidArgumentException("VgkMax must be greater than VgkMin. VgkMax=" + toString(VgkMax) +
                                       " VgkMin=" + toString(VgkMin));
    if (!(VpMax > 0)) throw InvalidArgumentException("Triode: VpMax must be greater than 0. VpMax=" + toString(VpMax));
    // A table needs a positive step and at least two points on each axis; a
    // step of 0 or a NaN would index outside it.
    if (!(deltaVgk > 0) || !std::isfinite(deltaVgk))
        throw InvalidArgumentException("Triode: DeltaVgk must be a finite number greater than 0. DeltaVgk=" +
                                       toString(deltaVgk));
    if (!(deltaVpk > 0) || !std::isfinite(deltaVpk))
        throw InvalidArgumentException("Triode: DeltaVpk must be a finite number greater than 0. DeltaVpk=" +
                                       toString(deltaVpk));
    double rowSteps = (VgkMax - VgkMin) * inverseDeltaVgk;
    double columnSteps = inverseDeltaVpk * VpMax;
    if (!(rowSteps >= 1) || !(columnSteps >= 1))
        throw InvalidArgumentException(
            "Triode: the tables need at least two points on each axis: VgkMax - VgkMin must be at least DeltaVgk "
            "and VpMax at least DeltaVpk. VgkMax=" +
            toString(VgkMax) + " VgkMin=" + toString(VgkMin) + " DeltaVgk=" + toString(deltaVgk) +
            " VpMax=" + toString(VpMax) + " DeltaVpk=" + toString(deltaVpk));
    double points = (std::trunc(static_cast<double>(rowSteps)) + 1) * (std::trunc(static_cast<double>(columnSteps)) + 1);
    if (!(points <= tubeparameters::maxTablePoints))
        throw InvalidArgumentException("Triode: the tables would hold more than " +
                                       toString(tubeparameters::maxTablePoints) +
                                       " points; choose larger DeltaVgk or DeltaVpk. DeltaVgk=" + toString(deltaVgk) +
                                       " DeltaVpk=" + toString(deltaVpk));
}

void TabulatedTriodeAnodeCurrent::prepareTables(const std::string& kind, std::vector<double> numbers) {
    tables.reset();
    if (doNotInterpolate) return;
    for (double v : {VgkMin, VgkMax, VpMax, deltaVgk, deltaVpk}) numbers.push_back(v);
    tables = TubeTableCache::obtain<Tables>(kind, numbers, [this]() {
        auto built = std::make_shared<Tables>();
        const int32_t rows = static_cast<int32_t>((VgkMax - VgkMin) * inverseDeltaVgk) + 1;
        const int32_t columns = static_cast<int32_t>(inverseDeltaVpk * VpMax) + 1;
        const size_t size = static_cast<size_t>(rows) * static_cast<size_t>(columns);
        built->rows = rows;
        built->columns = columns;
        built->current.resize(size);
        built->dIdVgk.resize(size);
        built->dIdVpk.resize(size);
        for (int32_t i = 0; i < rows; ++i) {
            const double vgk = static_cast<double>(i) * deltaVgk + VgkMin;
            for (int32_t j = 0; j < columns; ++j) {
                const double vpk = deltaVpk * static_cast<double>(j);
                const size_t at = static_cast<size_t>(i) * columns + j;
                double c = closedCurrent(vgk, vpk);
                built->current[at] = c < 1e-9 ? 0.0 : c;
                closedGradient(vgk, vpk, built->dIdVgk[at], built->dIdVpk[at]);
            }
        }
        return std::shared_ptr<const Tables>(std::move(built));
    });
}

} // namespace qel
