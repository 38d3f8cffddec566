// Triode anode and grid current models: closed formulas against formulas
// written here, derivatives against central finite differences, the tables,
// and the refusal of parameters the formulas cannot use.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/circuit/NKTriodeAnodeCurrent.h"
#include "engine/circuit/PowerLawGridCurrent.h"
#include "engine/circuit/PowerLawTriodeGridCurrent.h"
#include "engine/circuit/RydelTriodeAnodeCurrent.h"
#include "engine/circuit/TriodeTypes.h"
#include "engine/circuit/TubeTableCache.h"
#include "engine/core/InvalidArgumentException.h"
#include "engine/core/QELException.h"
#include "tests/engine/ExceptionTestSupport.h"

using enginetest::throwsExactly;
using qel::PropertyMap;

namespace {

// Returns the built-in 12AX7 properties. With closed it sets DoNotInterpolate to "true", the only
// text that switches the tables off (see OnlyTheExactTextTrueSwitchesTheTablesOff), so the model
// then evaluates its formulas directly.
PropertyMap ax7(bool closed) {
    PropertyMap p = qel::triode::builtInTypes().at("12AX7");
    if (closed) p["DoNotInterpolate"] = "true";
    return p;
}

// A Rydel parameter set whose tables span Vgk from -8 to 4 V in 0.01 V steps and Vpk up to 400 V
// in 2 V steps. At Vgk = -8 the factor is 1 - 8/10 = 0.2.
PropertyMap triodeRydel(bool closed) {
    // vB large enough that 1 + Vgk/vB stays positive over the whole grid.
    PropertyMap p = {{"G", "1.2e-4"}, {"mu", "100"}, {"vB", "10"}, {"vC", "0.4"},
                     {"VgkMax", "4"},   {"VgkMin", "-8"}, {"VpMax", "400"}, {"DeltaVpk", "2"}, {"DeltaVgk", "0.01"}};
    if (closed) p["DoNotInterpolate"] = "true";
    return p;
}

// Both anode models of the tests, configured with or without tables.
std::vector<std::unique_ptr<qel::TabulatedTriodeAnodeCurrent>> bothModels(bool closed) {
    // The models are held through their common base so one loop runs the same checks over both:
    // the Koren (NK) model first, then Rydel.
    std::vector<std::unique_ptr<qel::TabulatedTriodeAnodeCurrent>> models;
    models.push_back(std::make_unique<qel::NKTriodeAnodeCurrent>());
    models.back()->setProperties(ax7(closed));
    models.push_back(std::make_unique<qel::RydelTriodeAnodeCurrent>());
    models.back()->setProperties(triodeRydel(closed));
    return models;
}

// Koren's anode current of the 12AX7, written out from its definition.
double korenReference(double vgk, double vpk) {
    // These constants must be the 12AX7 entries of builtInTypes, or the 1e-6 relative match in
    // KorenClosedFormulaMatchesItsDefinition fails.
    const double Kp = 600, Kvb = 300, mu = 100, Ex = 1.4, Kg = 1060;
    // Worked at Vgk = -1, Vpk = 200: sqrt(300 + 40000) ≈ 200.75, so the exponent is 600·(0.01 -
    // 0.00498) ≈ 3.011. E1 = (200/600)·ln(1 + e^3.011) ≈ 1.020, and the current is
    // 2·1.020^1.4/1060 ≈ 1.939e-3.
    double e1 = (vpk / Kp) * std::log(1 + std::exp(Kp * (1 / mu + vgk / std::sqrt(Kvb + vpk * vpk))));
    return e1 < 0 ? 0 : 2 * std::pow(e1, Ex) / Kg;
}

// Central differences of a model's current, in the model's own float arithmetic.
struct Derivatives {
    // Estimate of dI/dVgk.
    double dVgk;
    // Estimate of dI/dVpk.
    double dVpk;
};

// Each float current is widened to double before subtracting, so the difference itself is not
// rounded again to float. The divisor uses the nominal step, not the float spacing actually
// produced by vgk + hg.
Derivatives centralDifference(const qel::TriodeCurrent& m, float vgk, float vpk, float hg, float hp) {
    return {(double(m.current(vgk + hg, vpk)) - double(m.current(vgk - hg, vpk))) / (2.0 * hg),
            (double(m.current(vgk, vpk + hp)) - double(m.current(vgk, vpk - hp))) / (2.0 * hp)};
}

// Grid of operating points: deep cut-off, the knee, the normal amplifier
// region, grid conduction up to the clamp, low and high plate voltages.
const std::vector<double> vgkGrid = {-7.5f, -5.0f, -3.0f, -2.0f, -1.2f, -0.6f, -0.3f, 0.0f, 0.4f, 1.0f, 2.5f, 3.8f};
// Both grids are filled from float literals, so the tests' float loop variables get these values
// back exactly. Every Vpk is positive and below VpMax, so the points stay inside the tables.
const std::vector<double> vpkGrid = {3.0f, 15.0f, 50.0f, 101.0f, 180.0f, 250.0f, 333.0f, 395.0f};

// The absolute term carries the check where want is near zero, as in cut-off, where a relative
// bound alone would demand an exact match.
void expectNear(double got, double want, double relative, double absolute, const std::string& where) {
    EXPECT_LE(std::fabs(got - want), relative * std::fabs(want) + absolute) << where << " got " << got << " want "
                                                                          << want;
}

} // namespace

TEST(TriodeAnodeCurrent, KorenClosedFormulaMatchesItsDefinition) {
    qel::NKTriodeAnodeCurrent m;
    // Closed model, so the numbers below are the formula's own and not an interpolation.
    m.setProperties(ax7(true));
    // The worked example: E1 ≈ 1.020 at Vgk = -1, Vpk = 200.
    EXPECT_NEAR(m.current(-1.0f, 200.0f), 1.939e-3, 0.001e-3);
    EXPECT_NEAR(m.dIdVgk(-1.0f, 200.0f), 2.528e-3, 0.001e-3);
    EXPECT_NEAR(m.dIdVpk(-1.0f, 200.0f), 2.612e-5, 0.001e-5);
    // Every grid point, cut-off included, must agree with the reference written above.
    for (float vgk : vgkGrid)
        for (float vpk : vpkGrid)
            expectNear(m.current(vgk, vpk), korenReference(vgk, vpk), 1e-6, 1e-12,
                       "Vgk=" + std::to_string(vgk) + " Vpk=" + std::to_string(vpk));
}

// The closed formulas of both models are checked against their own central differences, using 2 mV
// steps on Vgk and 50 mV steps on Vpk.
TEST(TriodeAnodeCurrent, ClosedDerivativesMatchCentralDifferences) {
    for (const auto& m : bothModels(true)) {
        for (float vgk : vgkGrid) {
            for (float vpk : vpkGrid) {
                std::string where = "Vgk=" + std::to_string(vgk) + " Vpk=" + std::to_string(vpk);
                Derivatives fd = centralDifference(*m, vgk, vpk, 2e-3f, 0.05f);
                // gradient returns the pair {dI/dVgk, dI/dVpk}, indexed 0 and 1.
                const std::vector<double>& g = *m->gradient(vgk, vpk);
                expectNear(g[0], fd.dVgk, 2e-3, 2e-7, where + " dI/dVgk");
                expectNear(g[1], fd.dVpk, 2e-3, 1e-8, where + " dI/dVpk");
                // The single-derivative accessors must give exactly the gradient's entries, not
                // just close values.
                EXPECT_EQ(m->dIdVgk(vgk, vpk), g[0]) << where;
                EXPECT_EQ(m->dIdVpk(vgk, vpk), g[1]) << where;
            }
        }
    }
}

TEST(TriodeAnodeCurrent, TabulatedDerivativesMatchCentralDifferencesOfTheTable) {
    // The tables interpolate the current and its derivatives separately: the
    // secant slope of a 2 V cell differs from the tangent by a fraction of a percent.
    for (const auto& m : bothModels(false)) {
        for (float vgk : vgkGrid) {
            for (float vpk : vpkGrid) {
                if (vpk < 40) continue; // the first cells hold the strongest curvature
                std::string where = "Vgk=" + std::to_string(vgk) + " Vpk=" + std::to_string(vpk);
                // The offsets and steps keep all four evaluations inside one table cell. For Vgk
                // on a 0.01 V node, the points run from +0.001 to +0.005. For Vpk = 50, the span
                // is 50.45 to 50.95, inside [50, 52]. The difference therefore measures the cell's
                // interpolation and never straddles a node.
                Derivatives fd = centralDifference(*m, vgk + 0.003f, vpk + 0.7f, 2e-3f, 0.25f);
                const std::vector<double>& g = *m->gradient(vgk + 0.003f, vpk + 0.7f);
                expectNear(g[0], fd.dVgk, 2e-2, 2e-6, where + " dI/dVgk");
                expectNear(g[1], fd.dVpk, 2e-2, 2e-7, where + " dI/dVpk");
            }
        }
    }
}

TEST(TriodeAnodeCurrent, TableReproducesTheClosedFormulaAtGridPoints) {
    qel::NKTriodeAnodeCurrent m;
    m.setProperties(ax7(false));
    // 1201 = (4 - -8)/0.01 + 1 rows of Vgk and 201 = 400/2 + 1 columns of Vpk.
    ASSERT_EQ(m.getRows(), 1201);
    ASSERT_EQ(m.getColumns(), 201);
    // The indices include both ends of the table and nodes on either side of Vgk = 0 (i = 799,
    // 800). j starts at 1 because Vpk = 0 is outside the grid, where the current is zero.
    for (int i : {0, 1, 300, 700, 799, 800, 1000, 1199}) {
        for (int j : {1, 2, 50, 100, 150, 199}) {
            float vgk = float(i) * 0.01f - 8.0f;
            float vpk = 2.0f * float(j);
            // closedCurrent evaluates the formula without the table, even on a tabulated model.
            float want = m.closedCurrent(vgk, vpk);
            // Tiny closed currents are treated as zero, so there the table must give within 1e-12
            // of zero.
            if (want < 1e-9) want = 0;
            // g1 - g0 differs from DeltaVgk by the rounding of grid coordinates near 8 V.
            EXPECT_NEAR(m.current(vgk, vpk), want, 1e-4 * want + 1e-12) << "Vgk=" << vgk << " Vpk=" << vpk;
        }
    }
}

// Runs for both the closed and the tabulated model. A plate at or below zero, a Vgk below VgkMin
// (-8) or a NaN on either axis must give a current and both derivatives of exactly zero.
TEST(TriodeAnodeCurrent, OutsideTheGrid) {
    for (bool closed : {true, false}) {
        qel::NKTriodeAnodeCurrent m;
        m.setProperties(ax7(closed));
        const float nan = std::numeric_limits<float>::quiet_NaN();
        for (auto [vgk, vpk] : std::vector<std::pair<float, float>>{
                 {-1.0f, 0.0f}, {-1.0f, -20.0f}, {-8.5f, 200.0f}, {nan, 200.0f}, {-1.0f, nan}}) {
            EXPECT_EQ(m.current(vgk, vpk), 0.0f) << vgk << " " << vpk;
            EXPECT_EQ(m.dIdVgk(vgk, vpk), 0.0f);
            EXPECT_EQ(m.dIdVpk(vgk, vpk), 0.0f);
        }
        // Above VgkMax everything stays at its value for VgkMax.
        EXPECT_EQ(m.current(6.0f, 150.0f), m.current(4.0f, 150.0f));
        EXPECT_EQ(m.dIdVgk(6.0f, 150.0f), m.dIdVgk(4.0f, 150.0f));
        // Above VpMax the derivatives stay at their values for VpMax ...
        EXPECT_EQ(m.dIdVpk(-1.0f, 450.0f), m.dIdVpk(-1.0f, 400.0f));
        if (closed) {
            // ... and so does the closed current,
            EXPECT_EQ(m.current(-1.0f, 450.0f), m.current(-1.0f, 400.0f));
        } else {
            // while the tabulated one continues with the slope of the last cell.
            float slope = (m.current(-1.0f, 400.0f) - m.current(-1.0f, 398.0f)) / 2.0f;
            EXPECT_NEAR(m.current(-1.0f, 450.0f), m.current(-1.0f, 400.0f) + 50.0f * slope, 1e-6);
            EXPECT_GT(m.current(-1.0f, 1e12f), 0.0f); // beyond the integer range: still the last cell
        }
    }
}

// Applies to both closed and tabulated models. b = -3 + 100.4/100 = -1.996 is at most zero, so
// everything is zero there.
TEST(TriodeAnodeCurrent, RydelCutOffGivesZeros) {
    for (bool closed : {true, false}) {
        qel::RydelTriodeAnodeCurrent m;
        m.setProperties(triodeRydel(closed));
        // b = Vgk + (Vpk + vC)/mu <= 0
        EXPECT_EQ(m.current(-3.0f, 100.0f), 0.0f);
        EXPECT_EQ(m.dIdVgk(-3.0f, 100.0f), 0.0f);
        EXPECT_EQ(m.dIdVpk(-3.0f, 100.0f), 0.0f);
        // b = -0.5 + 2.004 = 1.504. Then I = 1.2e-4·0.95·1.504^1.5 ≈ 2.10e-4, and 2e-8 leaves room
        // for the table.
        double b = -0.5 + (200.0 + 0.4) / 100.0;
        EXPECT_NEAR(m.current(-0.5f, 200.0f), 1.2e-4 * (1 - 0.5 / 10.0) * std::pow(b, 1.5), 2e-8);
    }
}

// A missing key is expected to throw QELException. A value the formulas cannot use is expected to
// throw InvalidArgumentException. Both carry the exact messages listed.
TEST(TriodeAnodeCurrent, ParametersThatCannotBeUsedAreRefused) {
    struct Case {
        const char* key;
        const char* value;
        bool koren;
        bool invalidArgument;
        const char* message;
    };
    // Kp = -1 and Kp = 0 fail different checks, as their messages show. The NaN VgkMax is caught
    // by the bounds comparison. DeltaVpk = 0.0001 would need 1201 × 4,000,001 points, above the
    // limit in the message.
    const Case cases[] = {
        {"Kg", nullptr, true, false, "NKTriodeAnodeCurrent: Kg is not defined."},
        {"VpMax", nullptr, true, false, "NKTriodeAnodeCurrent: VpMax is not defined."},
        {"vC", nullptr, false, false, "RydelTriodeAnodeCurrent: vC is not defined."},
        {"Kp", "-1", true, true, "Triode: Kp must be greater than or equal to 0. Kp=-1"},
        {"Kp", "0", true, true, "Triode: Kp must be a finite number greater than 0. Kp=0"},
        {"mu", "0", true, true, "Triode: mu must be a finite number greater than 0. mu=0"},
        {"Ex", "0", true, true, "Triode: Ex must be a finite number greater than 0. Ex=0"},
        {"Kg", "0", true, true, "Triode: Kg must be a finite number greater than 0. Kg=0"},
        {"VgkMax", "nan", true, true, "VgkMax must be greater than VgkMin. VgkMax=nan VgkMin=-8"},
        {"vB", "0", false, true, "Triode: vB must be a finite number greater than 0. vB=0"},
        {"mu", "0", false, true, "Triode: mu must be a finite number greater than 0. mu=0"},
        {"vC", "-1", false, true, "Triode: vC must be greater than or equal to 0. vC=-1"},
        {"G", "-2", false, true, "Triode: G must be greater than or equal to 0. G=-2"},
        {"VgkMin", "4", true, true, "VgkMax must be greater than VgkMin. VgkMax=4 VgkMin=4"},
        {"VpMax", "0", true, true, "Triode: VpMax must be greater than 0. VpMax=0"},
        {"DeltaVgk", "0", true, true, "Triode: DeltaVgk must be a finite number greater than 0. DeltaVgk=0"},
        {"DeltaVpk", "-2", false, true, "Triode: DeltaVpk must be a finite number greater than 0. DeltaVpk=-2"},
        {"DeltaVpk", "500", true, true,
         "Triode: the tables need at least two points on each axis: VgkMax - VgkMin must be at least DeltaVgk and "
         "VpMax at least DeltaVpk. VgkMax=4 VgkMin=-8 DeltaVgk=0.01 VpMax=400 DeltaVpk=500"},
        {"DeltaVpk", "0.0001", true, true,
         "Triode: the tables would hold more than 4.1943e+06 points; choose larger DeltaVgk or DeltaVpk. "
         "DeltaVgk=0.01 DeltaVpk=0.0001"},
    };
    for (const Case& c : cases) {
        // The tables are switched on here, so the checks that only matter for tables (point
        // counts, at least two points per axis) are reached.
        PropertyMap p = c.koren ? ax7(false) : triodeRydel(false);
        // A null value means the key is removed, which tests the "is not defined" refusals.
        if (c.value)
            p[c.key] = c.value;
        else
            p.erase(c.key);
        std::unique_ptr<qel::TriodeCurrent> m;
        if (c.koren)
            m = std::make_unique<qel::NKTriodeAnodeCurrent>();
        else
            m = std::make_unique<qel::RydelTriodeAnodeCurrent>();
        if (c.invalidArgument)
            EXPECT_TRUE(throwsExactly<qel::InvalidArgumentException>([&] { m->setProperties(p); }, c.message))
                << c.key;
        else
            EXPECT_TRUE(throwsExactly<qel::QELException>([&] { m->setProperties(p); }, c.message)) << c.key;
    }
    // Without tables the grid bounds only clamp, so equal bounds are accepted.
    PropertyMap equalBounds = ax7(true);
    equalBounds["VgkMin"] = "4";
    qel::NKTriodeAnodeCurrent m;
    EXPECT_NO_THROW(m.setProperties(equalBounds));
}

TEST(TriodeAnodeCurrent, OnlyTheExactTextTrueSwitchesTheTablesOff) {
    for (const char* text : {"1", "True", "TRUE", "yes"}) {
        PropertyMap p = ax7(false);
        p["DoNotInterpolate"] = text;
        qel::NKTriodeAnodeCurrent m;
        m.setProperties(p);
        // 1201 rows means the tables were built, so that text did not switch them off.
        EXPECT_EQ(m.getRows(), 1201) << text;
    }
    qel::NKTriodeAnodeCurrent m;
    m.setProperties(ax7(true));
    EXPECT_EQ(m.getRows(), 0);
}

TEST(TriodeAnodeCurrent, ModelsWithTheSameParametersShareOneTable) {
    qel::NKTriodeAnodeCurrent first;
    first.setProperties(ax7(false));
    // The cache outlives each model, and other tests may already have built this table. Only the
    // change in the count after first is therefore compared.
    const int64_t builds = qel::TubeTableCache::builds();
    qel::NKTriodeAnodeCurrent second, third;
    second.setProperties(ax7(false));
    third.setProperties(ax7(false));
    EXPECT_EQ(qel::TubeTableCache::builds(), builds);
    // The second model reads the first one's table, so their results are identical.
    EXPECT_EQ(second.current(-1.3f, 217.0f), first.current(-1.3f, 217.0f));
    // Another parameter set is another table.
    PropertyMap other = ax7(false);
    // Changing one parameter must build a second table, and that table must give a different
    // current.
    other["mu"] = "90";
    qel::NKTriodeAnodeCurrent fourth;
    fourth.setProperties(other);
    EXPECT_EQ(qel::TubeTableCache::builds(), builds + 1);
    EXPECT_NE(fourth.current(-1.3f, 217.0f), first.current(-1.3f, 217.0f));
}

TEST(TriodeAnodeCurrent, DefaultTableStepsWhenTheTypeGivesNone) {
    PropertyMap ay7 = qel::triode::builtInTypes().at("12AY7");
    // The type is confirmed to omit both steps, so the counts below show the defaults and not
    // values from the type.
    EXPECT_EQ(ay7.count("DeltaVpk"), 0u);
    EXPECT_EQ(ay7.count("DeltaVgk"), 0u);
    qel::NKTriodeAnodeCurrent m;
    m.setProperties(ay7);
    EXPECT_EQ(m.getRows(), 96);    // (8 - -11)/0.2 + 1
    EXPECT_EQ(m.getColumns(), 41); // 400/10 + 1
}

// Properties go only through setProperties. A single-property change must throw for all four
// current models.
TEST(TriodeAnodeCurrent, SetPropertyIsRefused) {
    qel::NKTriodeAnodeCurrent koren;
    qel::RydelTriodeAnodeCurrent rydelModel;
    qel::PowerLawTriodeGridCurrent grid;
    qel::PowerLawGridCurrent plain;
    EXPECT_TRUE(throwsExactly<qel::QELException>([&] { koren.setProperty("mu", 1); },
                                                 "NKTriodeAnodeCurrent::setProperty is not yet implemented."));
    EXPECT_TRUE(throwsExactly<qel::QELException>([&] { rydelModel.setProperty("mu", 1); },
                                                 "RydelTriodeAnodeCurrent::setProperty is not yet implemented."));
    EXPECT_TRUE(throwsExactly<qel::QELException>([&] { grid.setProperty("N", 1); },
                                                 "PowerLawTriodeGridCurrent::setProperty is not yet implemented."));
    EXPECT_TRUE(throwsExactly<qel::QELException>([&] { plain.setProperty("N", 1); },
                                                 "PowerLawGridCurrent::setProperty is not yet implemented."));
}

TEST(TriodeGridCurrent, PowerLawAgainstItsDefinitionAndCentralDifferences) {
    for (bool closed : {true, false}) {
        PropertyMap p = ax7(closed);
        qel::PowerLawTriodeGridCurrent m;
        m.setProperties(p);
        // A closed model builds no table entries.
        EXPECT_EQ(m.model().getEntries(), closed ? 0 : 402);
        for (float vgk : {-0.4f, -0.2f, 0.0f, 0.3f, 1.0f, 2.0f, 3.3f}) {
            double x = double(vgk) + 0.53;
            std::string where = (closed ? "closed Vgk=" : "table Vgk=") + std::to_string(vgk);
            expectNear(m.current(vgk, 100.0f), 3.14e-4 * std::pow(x, 3.0), closed ? 1e-6 : 1e-3, 2e-9, where);
            // The difference is taken at Vpk = 0, while the current above is checked at 100 V.
            // This is valid only because Vpk plays no part, as the next check confirms.
            double fd = (double(m.current(vgk + 1e-3f, 0.0f)) - double(m.current(vgk - 1e-3f, 0.0f))) / 2e-3;
            expectNear(m.dIdVgk(vgk, 0.0f), fd, 2e-3, 2e-7, where);
            // Vpk plays no part.
            EXPECT_EQ(m.current(vgk, 0.0f), m.current(vgk, 350.0f));
            const std::vector<double>& g = *m.gradient(vgk, 200.0f);
            EXPECT_EQ(g[0], m.dIdVgk(vgk, 200.0f));
            EXPECT_EQ(g[1], 0.0f);
            EXPECT_EQ(m.dIdVpk(vgk, 200.0f), 0.0f);
        }
        // Below -Vc there is no grid current; above VgkMax it saturates.
        EXPECT_EQ(m.current(-0.6f, 100.0f), 0.0f);
        EXPECT_EQ(m.dIdVgk(-0.6f, 100.0f), 0.0f);
        EXPECT_EQ(m.current(std::numeric_limits<float>::quiet_NaN(), 100.0f), 0.0f);
        // The clamp applies to x = Vgk + 0.53. The current saturates at x = 4, so from Vgk = 3.47
        // upward it is 3.14e-4·4^3, as checked at both 4 and 5 V.
        EXPECT_NEAR(m.current(4.0f, 100.0f), 3.14e-4 * 64.0, 1e-9);
        EXPECT_EQ(m.current(5.0f, 100.0f), m.current(3.47f, 100.0f));
        if (!closed) {
            // Here x = -0.525 + 0.53 = 0.005, half of the 0.01 V step.
            EXPECT_EQ(m.current(-0.525f, 100.0f), 0.0f); // x below DeltaVgk
        }
    }
}

// These checks are for the plain PowerLawGridCurrent, whose messages carry its own name. Both N =
// 0 and N = 0.5 fall below the minimum of 1.
TEST(TriodeGridCurrent, ParametersThatCannotBeUsedAreRefused) {
    struct Case {
        const char* key;
        const char* value;
        bool invalidArgument;
        const char* message;
    };
    const Case cases[] = {
        {"Igc", nullptr, false, "PowerLawGridCurrent: Igc is not defined."},
        {"N", "0", true, "PowerLawGridCurrent: N must be a finite number greater than or equal to 1. N=0"},
        {"N", "0.5", true, "PowerLawGridCurrent: N must be a finite number greater than or equal to 1. N=0.5"},
        {"VgkMax", "-1", true,
         "PowerLawGridCurrent: VgkMax must be a finite number greater than or equal to 0. VgkMax=-1"},
        {"DeltaVgk", "0", true, "PowerLawGridCurrent: DeltaVgk must be a finite number greater than 0. DeltaVgk=0"},
    };
    for (const Case& c : cases) {
        // The 12AX7 properties carry the grid keys as well, so each case changes only its own key.
        PropertyMap p = ax7(false);
        if (c.value)
            p[c.key] = c.value;
        else
            p.erase(c.key);
        qel::PowerLawGridCurrent m;
        if (c.invalidArgument)
            EXPECT_TRUE(throwsExactly<qel::InvalidArgumentException>([&] { m.setProperties(p); }, c.message))
                << c.key;
        else
            EXPECT_TRUE(throwsExactly<qel::QELException>([&] { m.setProperties(p); }, c.message)) << c.key;
    }
}
