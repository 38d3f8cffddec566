/*
 * Computes a tube's grid current and its slope from the grid-cathode voltage with a capped power
 * law. setProperties reads and checks the parameters, then, unless interpolation is turned off,
 * fetches from TubeTableCache a table keyed by (Vc, Igc, N, VgkMax, DeltaVgk) that holds the
 * current and its derivative on a regular grid of x = Vgk + Vc. current, dIdVgk and evaluate all
 * use the closed formulas when no table exists. Otherwise they use linear interpolation over the
 * cell chosen by cell, with a flat value from VgkMax on.
 */
#include "engine/circuit/PowerLawGridCurrent.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/circuit/TubeParameters.h"
#include "engine/circuit/TubeTableCache.h"
#include "engine/core/InvalidArgumentException.h"
#include "engine/core/QELException.h"
#include "engine/core/Util.h"

namespace qel {

namespace {
const std::string owner = "PowerLawGridCurrent";
}

// The shared table: entries samples of the current and of its derivative at x = k·DeltaVgk for k =
// 0…entries-1.
struct PowerLawGridCurrent::Table {
    int32_t entries = 0;
    std::vector<double> current;
    std::vector<double> derivative;
};

PowerLawGridCurrent::PowerLawGridCurrent() = default;

PowerLawGridCurrent::~PowerLawGridCurrent() = default;

int32_t PowerLawGridCurrent::getEntries() const { return table ? table->entries : 0; }

void PowerLawGridCurrent::setProperties(const PropertyMap& properties) {
    Vc = tubeparameters::number(properties, "Vc", owner);
    Igc = tubeparameters::number(properties, "Igc", owner);
    N = tubeparameters::number(properties, "N", owner);
    // VgkMax and DeltaVgk keep their defaults, 8 and 0.01, when they are not given.
    if (const std::string* text = tubeparameters::find(properties, "VgkMax")) VgkMax = Util::stringToFloat(*text);
    if (const std::string* text = tubeparameters::find(properties, "DeltaVgk")) deltaVgk = Util::stringToFloat(*text);
    // This is computed before DeltaVgk is checked; interpolation uses it only once a table exists,
    // and a table exists only after the check has passed.
    inverseDeltaVgk = 1.0 / deltaVgk;
    if (const std::string* text = tubeparameters::find(properties, "DoNotInterpolate"))
        doNotInterpolate = Util::boolConverter(*text);

    // A NaN parameter makes every grid current a NaN; N below 1 gives an
    // infinite slope at x = 0, which the Newton step cannot use; a negative
    // VgkMax raises a negative number to a fractional power.
    if (!std::isfinite(Vc))
        throw InvalidArgumentException(owner + ": Vc must be a finite number. Vc=" + toString(Vc));
    if (!std::isfinite(Igc))
        throw InvalidArgumentException(owner + ": Igc must be a finite number. Igc=" + toString(Igc));
    // The test is written as !(N >= 1) so that a NaN N fails as well.
    if (!(N >= 1) || !std::isfinite(N))
        throw InvalidArgumentException(owner + ": N must be a finite number greater than or equal to 1. N=" +
                                       toString(N));
    if (!(VgkMax >= 0) || !std::isfinite(VgkMax))
        throw InvalidArgumentException(owner + ": VgkMax must be a finite number greater than or equal to 0. VgkMax=" +
                                       toString(VgkMax));
    // Any earlier table is dropped first, so a configuration without interpolation falls back to
    // the closed formulas.
    table.reset();
    if (doNotInterpolate) return;
    if (!(deltaVgk > 0) || !std::isfinite(deltaVgk))
        throw InvalidArgumentException(owner + ": DeltaVgk must be a finite number greater than 0. DeltaVgk=" +
                                       toString(deltaVgk));
    // Example: VgkMax = 8 and DeltaVgk = 0.01 give steps = 800 and 802 entries. These cover x = 0
    // to 8.01: one entry lands on VgkMax and one lies past it, so k + 1 always exists. A NaN or
    // infinite steps fails the negated test.
    double steps = VgkMax / deltaVgk;
    if (!(steps + 2.0 <= tubeparameters::maxTablePoints))
        throw InvalidArgumentException(owner + ": the table would hold more than " +
                                       toString(tubeparameters::maxTablePoints) +
                                       " points; choose a larger DeltaVgk. DeltaVgk=" + toString(deltaVgk));

    const int32_t entries = static_cast<int32_t>(steps) + 2;
    const uint64_t bytes = 2 * static_cast<uint64_t>(entries) * sizeof(double);
    // The byte count covers both vectors. The builder samples the closed formulas through this
    // object, so it runs only inside this call, while the parameters still match the key.
    table = TubeTableCache::obtain<Table>(owner, {Vc, Igc, N, VgkMax, deltaVgk}, bytes, [this, entries]() {
        auto built = std::make_shared<Table>();
        built->entries = entries;
        built->current.resize(entries);
        built->derivative.resize(entries);
        for (int32_t k = 0; k < entries; ++k) {
            const double v = static_cast<double>(k) * deltaVgk - Vc;
            double c = closedCurrent(v);
            // Currents at or below 1e-9 are stored as exactly 0; the derivative is stored as
            // computed.
            built->current[k] = c <= 1e-9 ? 0.0 : c;
            built->derivative[k] = closedDIdVgk(v);
        }
        // The current at x = 0 and x = DeltaVgk is forced to 0, so interpolated currents are 0 up
        // to x = DeltaVgk; the derivative entries there are left as computed.
        built->current[0] = 0.0;
        built->current[1] = 0.0;
        return std::shared_ptr<const Table>(std::move(built));
    });
}

void PowerLawGridCurrent::setProperty(const std::string&, double) {
    throw QELException("PowerLawGridCurrent::setProperty is not yet implemented.");
}

double PowerLawGridCurrent::offsetVoltage(double Vgk) const {
    return Vgk + Vc;
}

double PowerLawGridCurrent::closedCurrent(double Vgk) const {
    double x = offsetVoltage(Vgk);
    // x below 0, including a NaN x, gives no current; above VgkMax the current holds its value at
    // VgkMax.
    if (!(x >= 0)) return 0.0;
    double u = std::min(x, VgkMax);
    return Igc * std::pow(u, N);
}

double PowerLawGridCurrent::closedDIdVgk(double Vgk) const {
    double x = offsetVoltage(Vgk);
    if (!(x >= 0)) return 0.0;
    double u = std::min(x, VgkMax);
    // This is Igc·N·u^(N-1); since N ≥ 1 the power stays finite at u = 0. It keeps the slope at
    // VgkMax for any x beyond it.
    return (Igc * N) * std::pow(u, N - 1.0);
}

int32_t PowerLawGridCurrent::cell(double x) const {
    // From VgkMax on lookup takes the last entry and needs no cell.
    if (x >= VgkMax) return 0;
    // Rounding of x·(1/DeltaVgk) may land on the last entry just below
    // VgkMax: the cell is capped so that k + 1 stays inside the table.
    return std::min(static_cast<int32_t>(x * inverseDeltaVgk), table->entries - 2);
}

double PowerLawGridCurrent::lookup(const std::vector<double>& values, double x, int32_t k) const {
    // The last entry was sampled past VgkMax, where u is clamped, so it equals the value at
    // VgkMax.
    if (x >= VgkMax) return values[static_cast<size_t>(table->entries) - 1];
    // Example: DeltaVgk = 0.01 and x = 3.456 give k = 345, and the result is values[345] +
    // (values[346] - values[345])·100·0.006.
    return values[k] + (values[k + 1] - values[k]) * inverseDeltaVgk * (x - static_cast<double>(k) * deltaVgk);
}

double PowerLawGridCurrent::current(double Vgk) const {
    if (doNotInterpolate || !table) return closedCurrent(Vgk);
    double x = offsetVoltage(Vgk);
    // A negative or NaN x returns 0 before any table index is formed.
    if (!(x >= 0)) return 0.0;
    return lookup(table->current, x, cell(x));
}

double PowerLawGridCurrent::dIdVgk(double Vgk) const {
    if (doNotInterpolate || !table) return closedDIdVgk(Vgk);
    double x = offsetVoltage(Vgk);
    if (!(x >= 0)) return 0.0;
    return lookup(table->derivative, x, cell(x));
}

void PowerLawGridCurrent::evaluate(double Vgk, double& value, double& derivative) const {
    if (doNotInterpolate || !table) {
        value = closedCurrent(Vgk);
        derivative = closedDIdVgk(Vgk);
        return;
    }
    const double x = offsetVoltage(Vgk);
    if (!(x >= 0)) {
        value = derivative = 0.0;
        return;
    }
    // A single cell index serves both lookups, so the value and its derivative come from the same
    // interval.
    const int32_t k = cell(x);
    value = lookup(table->current, x, k);
    derivative = lookup(table->derivative, x, k);
}

} // namespace qel
