/*
 * Evaluates a triode's anode current and both partial derivatives, either from a subclass's closed
 * formulas or by bilinear interpolation in a shared grid of their values. readGrid, validateGrid
 * and prepareTables set up the steps, the bounds and the cached table. current, gradient and
 * evaluate then reject cut-off points, clamp Vgk at VgkMax, pick a cell and interpolate. The
 * current finds its cell from division-consistent quotients, with Vpk unclamped. The derivatives
 * find theirs from products with the reciprocal steps, at Vpk clamped to VpMax. evaluate shares
 * one cell when both lookups agree.
 */
#include "engine/circuit/TabulatedTriodeAnodeCurrent.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/circuit/TubeParameters.h"
#include "engine/circuit/TubeTableCache.h"
#include "engine/core/InvalidArgumentException.h"
#include "engine/core/Util.h"

namespace qel {

// Row-major: value v at grid point (i, j) lies at (i·columns + j)·valuesPerPoint + v.
struct TabulatedTriodeAnodeCurrent::Tables {
    int32_t rows = 0;
    int32_t columns = 0;
    // Built once by the builder in prepareTables and afterwards only read, since it is handed out
    // as shared_ptr<const Tables>.
    std::vector<double> points;
};

namespace {

// The cell index for a non-negative quotient, capped at the last cell; a
// quotient beyond the integer range also means the last cell.
int32_t cellIndex(double quotient, int32_t lastCell) {
    // The negated comparison sends NaN to lastCell as well. Example with 11 columns, so lastCell
    // 9: a quotient of 3.7 gives cell 3, while 12.3 gives 9, so points above the table use the
    // cell between columns 9 and 10.
    if (!(quotient < 2147483520.0)) return lastCell;
    return std::min(static_cast<int32_t>(quotient), lastCell);
}

// Whether a non-negative product with a rounded reciprocal step truncates
// to the cell that the rounded quotient by the step truncates to. The
// product lies within three units in the last place of that quotient; when
// the interval of eight units either side of it holds no integer boundary
// (and lies within the integer range), both truncate alike.
bool sameCellAsQuotient(double product) {
    // Example: a product of 2.9999999999999996 has a margin near 2.7e-15, so above reaches 3 while
    // product - margin truncates to 2; the test fails and the caller divides. A product of 2.5
    // truncates to 2 on both sides and passes.
    const double margin = product * 0x1p-50;
    const double above = product + margin;
    return above < 2147483520.0 && static_cast<int32_t>(product - margin) == static_cast<int32_t>(above);
}

// cellIndex(numerator / denominator, lastCell) for a non-negative quotient,
// without waiting for a division where that cannot change the cell: only
// quotients close to a cell boundary (or beyond the integer range) divide.
int32_t quotientCell(double numerator, double denominator, double inverse, int32_t lastCell) {
    // The multiplication is tried first, and the division is paid only when the product lies
    // within the margin of a boundary.
    const double product = numerator * inverse;
    if (sameCellAsQuotient(product)) return std::min(static_cast<int32_t>(product), lastCell);
    return cellIndex(numerator / denominator, lastCell);
}

} // namespace

// Two slots, [dI/dVgk, dI/dVpk], overwritten by every gradient call.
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

// Both voltages are clamped only from above, so the formula's value is held beyond VgkMax or
// VpMax. Below VgkMin, or at Vpk ≤ 0, the result is 0.
double TabulatedTriodeAnodeCurrent::closedCurrent(double Vgk, double Vpk) const {
    if (cutOff(Vgk, Vpk)) return 0.0;
    double vg = std::min(Vgk, VgkMax);
    double vp = std::min(Vpk, VpMax);
    return formulaCurrent(vg, vp);
}

// Beyond a clamp these are still the formula's slopes at the clamp, not zero, although the value
// no longer changes there.
void TabulatedTriodeAnodeCurrent::closedGradient(double Vgk, double Vpk, double& dVgk, double& dVpk) const {
    if (cutOff(Vgk, Vpk)) {
        dVgk = 0.0;
        dVpk = 0.0;
        return;
    }
    double vg = std::min(Vgk, VgkMax);
    double vp = std::min(Vpk, VpMax);
    formulaGradient(vg, vp, dVgk, dVpk);
}

// j is capped at columns - 2, the last cell with a right-hand neighbour, so a Vpk above the table
// lands in the last cell and is extrapolated.
void TabulatedTriodeAnodeCurrent::currentCell(double vg, double Vpk, int32_t& i, int32_t& j) const {
    j = quotientCell(Vpk, deltaVpk, inverseDeltaVpk, tables->columns - 2);
    i = quotientCell(vg - VgkMin, deltaVgk, inverseDeltaVgk, tables->rows - 2);
}

// Plain truncated products can pick a neighbouring cell near a boundary, where currentCell would
// not; evaluate therefore compares the two.
void TabulatedTriodeAnodeCurrent::derivativeCell(double vg, double vp, int32_t& i, int32_t& j) const {
    j = cellIndex(inverseDeltaVpk * vp, tables->columns - 2);
    i = cellIndex((vg - VgkMin) * inverseDeltaVgk, tables->rows - 2);
}

template <int First, int Count>
void TabulatedTriodeAnodeCurrent::interpolate(int32_t i, int32_t j, double vg, double x, double* out) const {
    // stride is one grid row in doubles. p01 and p11 are the next column, and p10 and p11 the next
    // row, so i + 1 and j + 1 must exist; the caps at rows - 2 and columns - 2 keep them inside.
    const size_t stride = static_cast<size_t>(tables->columns) * valuesPerPoint;
    const double* p00 = tables->points.data() + static_cast<size_t>(i) * stride + static_cast<size_t>(j) * valuesPerPoint;
    const double* p01 = p00 + valuesPerPoint;
    const double* p10 = p00 + stride;
    const double* p11 = p10 + valuesPerPoint;
    // Each corner is weighted by the area opposite it, divided by the cell area. Example with
    // VgkMin -5, deltaVgk 0.2 and deltaVpk 10: vg -4.9 and x 25 lie in cell (0, 2), with g0 -5, g1
    // -4.8, q0 20 and q1 30. Each corner then weighs 0.1·5/2 = 0.25.
    const double g0 = static_cast<double>(i) * deltaVgk + VgkMin;
    const double g1 = g0 + deltaVgk;
    const double q0 = deltaVpk * static_cast<double>(j);
    const double q1 = q0 + deltaVpk;
    for (int v = First; v < First + Count; ++v) {
        const double below = p00[v] * (g1 - vg) + p10[v] * (vg - g0);
        const double above = p01[v] * (g1 - vg) + p11[v] * (vg - g0);
        // With x past q1, q1 - x turns negative and the cell's slope continues linearly.
        out[v - First] = (below * (q1 - x) + above * (x - q0)) / (deltaVgk * deltaVpk);
    }
}

double TabulatedTriodeAnodeCurrent::current(double Vgk, double Vpk) const {
    // The formula path also clamps Vpk at VpMax, which the table path below does not.
    if (doNotInterpolate || !tables) return closedCurrent(Vgk, Vpk);
    if (cutOff(Vgk, Vpk)) return 0.0;
    const double vg = std::min(Vgk, VgkMax);
    // Vpk is not clamped here: above the table the current continues with
    // the slope of the last cell.
    int32_t i = 0, j = 0;
    currentCell(vg, Vpk, i, j);
    double value = 0;
    interpolate<currentValue, 1>(i, j, vg, Vpk, &value);
    return value;
}

// The derivatives are taken at vp clamped to VpMax, so they stop changing with Vpk above it.
void TabulatedTriodeAnodeCurrent::lookupGradient(double Vgk, double Vpk, double* derivatives) const {
    const double vg = std::min(Vgk, VgkMax);
    const double vp = std::min(Vpk, VpMax);
    int32_t i = 0, j = 0;
    derivativeCell(vg, vp, i, j);
    interpolate<dVgkValue, 2>(i, j, vg, vp, derivatives);
}

void TabulatedTriodeAnodeCurrent::gradientAt(double Vgk, double Vpk, double* derivatives) const {
    if (doNotInterpolate || !tables) {
        closedGradient(Vgk, Vpk, derivatives[0], derivatives[1]);
    } else if (cutOff(Vgk, Vpk)) {
        derivatives[0] = 0.0;
        derivatives[1] = 0.0;
    } else {
        lookupGradient(Vgk, Vpk, derivatives);
    }
}

// The same vector comes back on every call, so a caller holding it sees its contents replaced by
// the next call.
const std::shared_ptr<std::vector<double>>& TabulatedTriodeAnodeCurrent::gradient(double Vgk, double Vpk) {
    gradientAt(Vgk, Vpk, gradientVector->data());
    return gradientVector;
}

bool TabulatedTriodeAnodeCurrent::holdsInVgk(double Vgk, double Vpk) const {
    return !cutOff(Vgk, Vpk) && Vgk > VgkMax;
}

// The table path extrapolates above VpMax, so only the formula path holds the current constant
// there.
bool TabulatedTriodeAnodeCurrent::holdsInVpk(double Vgk, double Vpk) const {
    return (doNotInterpolate || !tables) && !cutOff(Vgk, Vpk) && Vpk > VpMax;
}

// Each call runs the full gradient lookup and keeps one entry; evaluate gets all three values in a
// single pass.
double TabulatedTriodeAnodeCurrent::dIdVgk(double Vgk, double Vpk) const {
    double d[2];
    gradientAt(Vgk, Vpk, d);
    return d[0];
}

double TabulatedTriodeAnodeCurrent::dIdVpk(double Vgk, double Vpk) const {
    double d[2];
    gradientAt(Vgk, Vpk, d);
    return d[1];
}

void TabulatedTriodeAnodeCurrent::evaluate(double Vgk, double Vpk, double& value, double& dVgk, double& dVpk) {
    if (doNotInterpolate || !tables) {
        value = closedCurrent(Vgk, Vpk);
        closedGradient(Vgk, Vpk, dVgk, dVpk);
        return;
    }
    if (cutOff(Vgk, Vpk)) {
        value = dVgk = dVpk = 0.0;
        return;
    }
    const double vg = std::min(Vgk, VgkMax);
    const double vp = std::min(Vpk, VpMax);
    // The derivatives' cell (as derivativeCell finds it), from the products
    // with the reciprocal steps.
    const double rowProduct = (vg - VgkMin) * inverseDeltaVgk;
    const double columnProduct = inverseDeltaVpk * vp;
    const int32_t id = cellIndex(rowProduct, tables->rows - 2);
    const int32_t jd = cellIndex(columnProduct, tables->columns - 2);
    double values[3];
    // Below VpMax and away from cell boundaries the current's cell is the
    // same one, and one set of weights serves all three values.
    bool oneCell = Vpk == vp && sameCellAsQuotient(rowProduct) && sameCellAsQuotient(columnProduct);
    if (!oneCell) {
        int32_t ic = 0, jc = 0;
        currentCell(vg, Vpk, ic, jc);
        // If the cells still differ, the current is interpolated in its own cell at the unclamped
        // Vpk, and the derivatives in theirs.
        oneCell = ic == id && jc == jd && Vpk == vp;
        if (!oneCell) {
            interpolate<currentValue, 1>(ic, jc, vg, Vpk, values);
            interpolate<dVgkValue, 2>(id, jd, vg, vp, values + 1);
        }
    }
    // The three values sit side by side in each point, so one call writes the current, dVgk and
    // dVpk in that order.
    if (oneCell) interpolate<currentValue, 3>(id, jd, vg, vp, values);
    value = values[0];
    dVgk = values[1];
    dVpk = values[2];
}

// Absent keys keep the present setting (the steps start at 10 and 0.2). Both reciprocals are
// recomputed on every call, so they match their steps.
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
    // No table is built in this case, so no grid check applies.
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
    // prepareTables sizes the table with these same expressions, so passing here gives at least
    // two rows and two columns. Example: VgkMin -5, VgkMax 0 and DeltaVgk 0.2 give 25 steps and 26
    // rows.
    double rowSteps = (VgkMax - VgkMin) * inverseDeltaVgk;
    double columnSteps = inverseDeltaVpk * VpMax;
    if (!(rowSteps >= 1) || !(columnSteps >= 1))
        throw InvalidArgumentException(
            "Triode: the tables need at least two points on each axis: VgkMax - VgkMin must be at least DeltaVgk "
            "and VpMax at least DeltaVpk. VgkMax=" +
            toString(VgkMax) + " VgkMin=" + toString(VgkMin) + " DeltaVgk=" + toString(deltaVgk) +
            " VpMax=" + toString(VpMax) + " DeltaVpk=" + toString(deltaVpk));
    // The count is kept in double so an oversized grid is refused before any integer conversion.
    // Example: 25 and 50 steps give 26·51 = 1326 points.
    double points = (std::trunc(static_cast<double>(rowSteps)) + 1) * (std::trunc(static_cast<double>(columnSteps)) + 1);
    if (!(points <= tubeparameters::maxTablePoints))
        throw InvalidArgumentException("Triode: the tables would hold more than " +
                                       toString(tubeparameters::maxTablePoints) +
                                       " points; choose larger DeltaVgk or DeltaVpk. DeltaVgk=" + toString(deltaVgk) +
                                       " DeltaVpk=" + toString(deltaVpk));
}

void TabulatedTriodeAnodeCurrent::prepareTables(const std::string& kind, std::vector<double> numbers) {
    // Dropping the table first leaves a model set to DoNotInterpolate with none, even if earlier
    // settings built one.
    tables.reset();
    if (doNotInterpolate) return;
    // The grid settings join the subclass's parameters in the cache key, so models share a table
    // only when both match.
    for (double v : {VgkMin, VgkMax, VpMax, deltaVgk, deltaVpk}) numbers.push_back(v);
    const int32_t rows = static_cast<int32_t>((VgkMax - VgkMin) * inverseDeltaVgk) + 1;
    const int32_t columns = static_cast<int32_t>(inverseDeltaVpk * VpMax) + 1;
    const size_t size = static_cast<size_t>(rows) * static_cast<size_t>(columns);
    const uint64_t bytes = size * valuesPerPoint * sizeof(double);
    // The builder captures this to run this model's closed formulas. The 1326 points above make
    // 3978 doubles, or 31824 bytes.
    tables = TubeTableCache::obtain<Tables>(kind, numbers, bytes, [this, rows, columns, size]() {
        auto built = std::make_shared<Tables>();
        built->rows = rows;
        built->columns = columns;
        built->points.resize(size * valuesPerPoint);
        for (int32_t i = 0; i < rows; ++i) {
            const double vgk = static_cast<double>(i) * deltaVgk + VgkMin;
            for (int32_t j = 0; j < columns; ++j) {
                const double vpk = deltaVpk * static_cast<double>(j);
                double* point = built->points.data() + (static_cast<size_t>(i) * columns + j) * valuesPerPoint;
                // Column 0 has vpk 0 and is cut off, so it stores zeros; any current under 1e-9 is
                // stored as exactly 0.
                double c = closedCurrent(vgk, vpk);
                point[currentValue] = c < 1e-9 ? 0.0 : c;
                closedGradient(vgk, vpk, point[dVgkValue], point[dVpkValue]);
            }
        }
        return std::shared_ptr<const Tables>(std::move(built));
    });
}

} // namespace qel
