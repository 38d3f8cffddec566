// Pentode anode, screen and control-grid current models: the closed formulas
// against a worked example and formulas written here, every derivative
// against central finite differences over a grid that reaches deep cut-off,
// and the parameter messages.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/circuit/NKPentodeAnodeCurrent.h"
#include "engine/circuit/NKPentodeScreenCurrent.h"
#include "engine/circuit/PentodeTypes.h"
#include "engine/circuit/PowerLawPentodeGridCurrent.h"
#include "engine/circuit/RydelPentodeAnodeCurrent.h"
#include "engine/circuit/RydelPentodeScreenCurrent.h"
#include "engine/circuit/TubeCurrentFactory.h"
#include "engine/core/InvalidArgumentException.h"
#include "engine/core/QELException.h"
#include "tests/engine/ExceptionTestSupport.h"
#include "tests/engine/circuit/CircuitTestSupport.h"

using circuittest::with;
using circuittest::without;
using enginetest::throwsExactly;
using qel::InvalidArgumentException;
using qel::PentodeCurrent;
using qel::PropertyMap;
using qel::QELException;

namespace {

// Returns the built-in "JJEL34" set by value, so each caller gets its own copy to edit with with,
// without or operator[] without changing the built-in table.
PropertyMap el34() { return qel::pentode::builtInTypes().at("JJEL34"); }

// Rydel parameters of plausible size for an output pentode; v2 keeps
// 1 - Vg1k/v2 positive over the grid below.
PropertyMap pentodeRydel() {
    // All values are strings that setProperties parses. At the grid's highest Vg1k of 6 V, 1 -
    // 6/40 = 0.85, so the divisor that contains v2 stays positive at every tested point.
    return {{"G", "1e-3"}, {"v1", "8"},  {"v2", "40"},   {"mu", "120"}, {"mu12", "9"},
            {"k3", "0.2"}, {"v4", "9"},  {"K", "5e-4"},  {"v5", "20"},  {"v6", "5"},
            {"Vc", "0.53"}, {"Igc", "3.14e-4"}, {"N", "3"}, {"VgkMax", "8"}};
}

// Default-constructs a model and configures it in one step. Any exception from setProperties
// reaches the caller, which ParameterMessages uses to check the exact messages. The model is
// returned as a PentodeCurrent so every test goes through the common interface.
template <typename Model>
std::shared_ptr<PentodeCurrent> configured(const PropertyMap& properties) {
    auto model = std::make_shared<Model>();
    model->setProperties(properties);
    return model;
}

// Pairs a model with a label, because failure messages from the shared loops would otherwise not
// say which model failed.
struct Named {
    const char* name;
    std::shared_ptr<PentodeCurrent> model;
};

// Builds five freshly configured models on every call. The Koren and grid models take the built-in
// EL34 set and the Rydel models take pentodeRydel.
std::vector<Named> allModels() {
    return {{"NK anode", configured<qel::NKPentodeAnodeCurrent>(el34())},
            {"NK screen", configured<qel::NKPentodeScreenCurrent>(el34())},
            {"Rydel anode", configured<qel::RydelPentodeAnodeCurrent>(pentodeRydel())},
            {"Rydel screen", configured<qel::RydelPentodeScreenCurrent>(pentodeRydel())},
            {"power-law grid", configured<qel::PowerLawPentodeGridCurrent>(el34())}};
}

// Deep cut-off (exp underflows and the Koren E1 is exactly 0), the knee, the
// working region and grid conduction; low and high plate and screen voltages.
const std::vector<double> g1Grid = {-150.0f, -60.0f, -25.0f, -10.0f, -4.0f, -1.0f, 0.3f, 2.0f, 6.0f};
// The loops read every grid value into a float, so the models are always called with float
// arguments.
const std::vector<double> pGrid = {3.0f, 30.0f, 120.0f, 250.0f, 420.0f};
const std::vector<double> g2Grid = {2.0f, 40.0f, 150.0f, 300.0f};

} // namespace

// At Vg1k = -10 V, Vpk = 250 V and Vg2k = 220 V the expected current is about 95.73 mA, and the
// three slopes each have a fixed expected value. These are the only fixed numbers the direct dIdV
// methods are checked against; everywhere else they are compared with gradient or with finite
// differences.
TEST(PentodeCurrentModels, KorenAnodeWorkedExample) {
    auto m = configured<qel::NKPentodeAnodeCurrent>(el34());
    EXPECT_NEAR(m->current(-10.0f, 250.0f, 220.0f), 95.73e-3, 0.01e-3);
    EXPECT_NEAR(m->dIdVg1k(-10.0f, 250.0f, 220.0f), 12.06e-3, 0.01e-3);
    EXPECT_NEAR(m->dIdVpk(-10.0f, 250.0f, 220.0f), 2.620e-5, 0.001e-5);
    EXPECT_NEAR(m->dIdVg2k(-10.0f, 250.0f, 220.0f), 1.136e-3, 0.001e-3);
}

// A grid far above a screen near the cathode (as an operating-point
// search passes through) overflows exp in the Koren anode formula; there
// ln(1 + e) is its exponent, so E1 = Vg2k/mu + Vg1k, and the current and
// its slopes stay finite. The screen's slope there is current·Ex/E1/mu,
// down to screens of 1e-200 V, where ln(1 + e)/Kp - g/s would leave
// nothing of 1/mu to g/s.
TEST(PentodeCurrentModels, KorenAnodeWhereExpOverflows) {
    // Each case gives a grid voltage g and a screen voltage s. Take the first: 51.85·(1/11.5 +
    // 250/18) ≈ 51.85·13.98 ≈ 725, which is already past the largest exponent a double exp accepts
    // (about 709.8). The later cases raise g/s up to 1e27.
    auto m = configured<qel::NKPentodeAnodeCurrent>(el34());
    const struct {
        double g;
        double s;
    } cases[] = {{250.0, 18.0}, {300.0, 1e-3}, {300.0, 1e-9}, {300.0, 1e-20}, {300.0, 1e-200}, {1e-3, 1e-30}};
    // The plate is held at 280 V. Only the atan factor and its slope depend on it.
    const double a = 280.0;
    for (const auto& c : cases) {
        SCOPED_TRACE("grid " + std::to_string(c.g) + " V, screen " + std::to_string(c.s) + " V");
        // For a large x, ln(1 + e^x) equals x to double precision. So (s/51.85)·51.85·(1/11.5 +
        // g/s) reduces to s/11.5 + g, and E1 is computed here without any exp.
        const double e1 = c.s / 11.5 + c.g;
        const double current = 2.0 * std::pow(e1, 1.35) / 650.2 * std::atan(a / 25.4);
        // The relative tolerance of 1e-9 requires the model to be accurate in double precision in
        // this region, not merely finite.
        EXPECT_NEAR(m->current(c.g, a, c.s), current, 1e-9 * current);
        // The gradient components come in the order Vg1k, Vpk, Vg2k. The derivative test confirms
        // this order by comparing them with dIdVg1k, dIdVpk and dIdVg2k.
        const std::vector<double> d = *m->gradient(c.g, a, c.s);
        EXPECT_NEAR(d[0], current * 1.35 / e1, 1e-9 * current * 1.35 / e1);
        // The derivative of atan(a/25.4) with respect to a is 25.4/(25.4² + a²). The tolerance is
        // scaled by the current because this slope is far smaller.
        EXPECT_NEAR(d[1], 2.0 * std::pow(e1, 1.35) / 650.2 * 25.4 / (25.4 * 25.4 + a * a), 1e-9 * current);
        // The screen slope is the grid slope divided by 11.5, the chain-rule factor of the s/11.5
        // term in E1.
        EXPECT_NEAR(d[2], current * 1.35 / e1 / 11.5, 1e-9 * current * 1.35 / e1 / 11.5);
    }
}

// Recomputes all four closed formulas at all 9·5·4 = 180 grid points. The 1e-12 absolute term lets
// exact zeros in cut-off compare equal.
TEST(PentodeCurrentModels, ClosedFormulasMatchTheirDefinitions) {
    auto nkAnode = configured<qel::NKPentodeAnodeCurrent>(el34());
    auto nkScreen = configured<qel::NKPentodeScreenCurrent>(el34());
    auto rAnode = configured<qel::RydelPentodeAnodeCurrent>(pentodeRydel());
    auto rScreen = configured<qel::RydelPentodeScreenCurrent>(pentodeRydel());
    for (float g : g1Grid)
        for (float a : pGrid)
            for (float s : g2Grid) {
                // This is the softplus form evaluated directly in double. Over this grid its
                // exponent peaks near 51.85·(0.087 + 6/2) ≈ 160, so it never overflows. At g =
                // -150 it underflows to 0, which makes E1 exactly 0.
                const double E1 = (s / 51.85) * std::log(1 + std::exp(51.85 * (1 / 11.5 + double(g) / s)));
                const double ia = E1 < 0 ? 0 : 2 * std::pow(E1, 1.35) / 650.2 * std::atan(a / 25.4);
                // The Koren screen base has no plate term, so the expected screen current is the
                // same for every a.
                const double bs = g + s / 11.5;
                const double is = bs > 0 ? std::pow(bs, 1.5) / 6000.0 : 0;
                // The Rydel anode base is written with the pentodeRydel values. Its last divisor
                // is 1 - g/40, which is 0.85 at the top grid value of 6 V.
                const double B = g + (s / 9.0) * (a - 0.2 * g) / (a + s / 8.0) + a / (120.0 * (1 - g / 40.0));
                const double ra = B < 0 ? 0 : 1e-3 * std::pow(B, 1.5);
                // The plate ratio r is cubed. At a = 3 it is 23/8 = 2.875, so r³ ≈ 23.8. At a =
                // 420 it is 440/425 ≈ 1.035.
                const double b4 = g + s / 9.0, r = (20.0 + a) / (a + 5.0);
                const double rs = b4 > 0 ? 5e-4 * r * r * r * std::pow(b4, 1.5) : 0;
                // EXPECT_NEAR alone would not show which grid point failed, so each failure
                // carries the point's voltages.
                const std::string where = "at " + std::to_string(g) + ", " + std::to_string(a) + ", " +
                                          std::to_string(s);
                EXPECT_NEAR(nkAnode->current(g, a, s), ia, 1e-6 * ia + 1e-12) << where;
                EXPECT_NEAR(nkScreen->current(g, a, s), is, 1e-6 * is + 1e-12) << where;
                EXPECT_NEAR(rAnode->current(g, a, s), ra, 1e-6 * ra + 1e-12) << where;
                EXPECT_NEAR(rScreen->current(g, a, s), rs, 1e-6 * rs + 1e-12) << where;
            }
}

// For every model at every grid point, each gradient component must be finite, must equal the
// matching single-derivative method exactly, and must agree with a central difference of current.
TEST(PentodeCurrentModels, DerivativesMatchCentralDifferencesIncludingCutOff) {
    for (Named& named : allModels()) {
        PentodeCurrent& m = *named.model;
        for (float g : g1Grid)
            for (float a : pGrid)
                for (float s : g2Grid) {
                    // The point is kept as an array so that the variable being differentiated can
                    // be chosen by index.
                    const float at[3] = {g, a, s};
                    const std::vector<double> gradient = *m.gradient(g, a, s);
                    const double direct[3] = {m.dIdVg1k(g, a, s), m.dIdVpk(g, a, s), m.dIdVg2k(g, a, s)};
                    for (int v = 0; v < 3; ++v) {
                        const std::string where = std::string(named.name) + " d/dV" + std::to_string(v) + " at " +
                                                  std::to_string(g) + ", " + std::to_string(a) + ", " +
                                                  std::to_string(s);
                        ASSERT_TRUE(std::isfinite(gradient[v])) << where;
                        // This is an exact comparison, so gradient and the direct dIdV methods
                        // must produce identical doubles, not just close ones.
                        EXPECT_EQ(gradient[v], direct[v]) << where;
                        // The step is 0.1% of the coordinate, but never below 1e-3 V. For example,
                        // Vpk = 250 gives h = 0.25, and Vg1k = 0.3 gives h = 1e-3.
                        const float h = 1e-3f * std::max(1.0f, std::fabs(at[v]));
                        float up[3] = {g, a, s}, down[3] = {g, a, s};
                        up[v] += h;
                        down[v] -= h;
                        const double iu = m.current(up[0], up[1], up[2]);
                        const double id = m.current(down[0], down[1], down[2]);
                        // The step is taken from the float values after rounding, because 420 +
                        // 0.42 is not exact in float. Using 2h instead would bias the quotient.
                        const double step = double(up[v]) - double(down[v]);
                        const double fd = (iu - id) / step;
                        // Central differences of float currents: their rounding, spread over the step.
                        const double noise = 4e-7 * (std::fabs(iu) + std::fabs(id)) / step + 1e-12;
                        // The tolerance is 0.2% of the difference plus the rounding noise. In
                        // cut-off, where both the slope and the difference are near 0, the noise
                        // term carries the comparison.
                        EXPECT_NEAR(gradient[v], fd, 2e-3 * std::fabs(fd) + noise) << where;
                    }
                }
    }
}

TEST(PentodeCurrentModels, CutOffAndZeroScreen) {
    // Koren anode: exactly 0 in deep cut-off (E1 = 0), with derivatives 0,
    // also for an exponent below 1, where 0·E1^(Ex-1) would be a NaN.
    for (const char* ex : {"1.35", "0.8"}) {
        // A copy of the EL34 set, so Ex can be overridden for this loop only.
        PropertyMap p = el34();
        p["Ex"] = ex;
        auto m = configured<qel::NKPentodeAnodeCurrent>(p);
        // At g = -200 and s = 10 the exponent is 51.85·(0.087 - 20) ≈ -1032. exp underflows to 0,
        // so E1 is exactly 0, and the current must compare equal to 0.
        EXPECT_EQ(m->current(-200.0f, 250.0f, 10.0f), 0.0f) << ex;
        const std::vector<double> d = *m->gradient(-200.0f, 250.0f, 10.0f);
        EXPECT_EQ(d, (std::vector<double>{0.0f, 0.0f, 0.0f})) << ex;
        // No screen voltage or a negative one: no anode current.
        for (float s : {0.0f, -5.0f}) {
            // At s = 0, g/s is a division by zero. A zero screen and a negative screen each need
            // their own exact zero current and zero gradient.
            EXPECT_EQ(m->current(-1.0f, 250.0f, s), 0.0f) << ex;
            EXPECT_EQ(*m->gradient(-1.0f, 250.0f, s), (std::vector<double>{0.0f, 0.0f, 0.0f})) << ex;
        }
    }
    // Koren screen: 0 for Vg1k + Vg2k/mu ≤ 0, and never a function of Vpk.
    auto screen = configured<qel::NKPentodeScreenCurrent>(el34());
    EXPECT_EQ(screen->current(-20.0f, 250.0f, 230.0f), 0.0f); // b = 0 exactly
    // Here -25 + 230/11.5 = -25 + 20 = -5, so the base is negative and the current is 0.
    EXPECT_EQ(screen->current(-25.0f, 250.0f, 230.0f), 0.0f);
    // Exact equality between plates of 10 V and 400 V, which the Vpk slope of exactly 0 on the
    // next line confirms.
    EXPECT_EQ(screen->current(-5.0f, 10.0f, 230.0f), screen->current(-5.0f, 400.0f, 230.0f));
    EXPECT_EQ((*screen->gradient(-5.0f, 10.0f, 230.0f))[1], 0.0f);
    // Rydel anode: 0 at the all-zero point and where its base is negative.
    auto anode = configured<qel::RydelPentodeAnodeCurrent>(pentodeRydel());
    // In the written formula the middle term of the base becomes 0·0/0 at a = s = 0. The test
    // still requires a current of exactly 0 and a plate slope of exactly 0 there.
    EXPECT_EQ(anode->current(0.0f, 0.0f, 0.0f), 0.0f);
    EXPECT_EQ(anode->dIdVpk(0.0f, 0.0f, 0.0f), 0.0f);
    // The base is -30 + (10/9)·(5 + 6)/(5 + 1.25) + 5/(120·1.75) ≈ -30 + 1.96 + 0.02 ≈ -28.0. It
    // is negative, so the current is 0.
    EXPECT_EQ(anode->current(-30.0f, 5.0f, 10.0f), 0.0f);
    // Rydel screen with v5 = v6: r = 1 for every Vpk.
    PropertyMap equal = pentodeRydel();
    equal["v6"] = "20";
    auto flat = configured<qel::RydelPentodeScreenCurrent>(equal);
    // With r identically 1, the plate slope must be exactly 0 while the current stays positive.
    EXPECT_EQ(flat->dIdVpk(-2.0f, 150.0f, 200.0f), 0.0f);
    EXPECT_GT(flat->current(-2.0f, 150.0f, 200.0f), 0.0f);
}

TEST(PentodeCurrentModels, GridModelDependsOnTheControlGridOnly) {
    auto grid = configured<qel::PowerLawPentodeGridCurrent>(el34());
    EXPECT_TRUE(grid->dependsOnVg1k());
    EXPECT_FALSE(grid->dependsOnVpk());
    EXPECT_FALSE(grid->dependsOnVg2k());
    const double i = grid->current(1.0f, 100.0f, 200.0f);
    // The expected value is 3.14e-4·1.53³ ≈ 1.125e-3 at Vg1k = 1 V, checked to 0.1%.
    EXPECT_NEAR(i, 3.14e-4 * std::pow(1.53, 3.0), 1e-3 * i);
    // Changing the plate and screen to 5 V and 7 V must leave the current bit-identical.
    EXPECT_EQ(grid->current(1.0f, 5.0f, 7.0f), i);
    const std::vector<double> d = *grid->gradient(1.0f, 100.0f, 200.0f);
    EXPECT_GT(d[0], 0.0f);
    EXPECT_EQ(d[1], 0.0f);
    EXPECT_EQ(d[2], 0.0f);
}

TEST(PentodeCurrentModels, ParameterMessages) {
    // invalidArgument chooses which exception type throwsExactly is given, and message is the full
    // expected text.
    struct Case {
        std::function<void()> action;
        bool invalidArgument;
        std::string message;
    };
    // A missing name raises QELException saying "is not defined". A value out of range raises
    // InvalidArgumentException, and its message ends with the name and the value, as in
    // "Kvb=-2.5". For the grid model the expected prefix is "PowerLawGridCurrent".
    const std::vector<Case> cases = {
        {[&] { configured<qel::NKPentodeAnodeCurrent>(without(el34(), "Kg2")); }, false,
         "NKPentodeAnodeCurrent: Kg2 is not defined."},
        {[&] { configured<qel::NKPentodeScreenCurrent>(without(el34(), "Kg2")); }, false,
         "NKPentodeScreenCurrent: Kg2 is not defined."},
        {[&] { configured<qel::NKPentodeAnodeCurrent>(without(el34(), "Vct")); }, false,
         "NKPentodeAnodeCurrent: Vct is not defined."},
        {[&] { configured<qel::NKPentodeScreenCurrent>(without(el34(), "Vct")); }, false,
         "NKPentodeScreenCurrent: Vct is not defined."},
        // Every name is read before any value is checked.
        {[&] { configured<qel::NKPentodeAnodeCurrent>(without(with(el34(), "Kp", "-1"), "Kg2")); }, false,
         "NKPentodeAnodeCurrent: Kg2 is not defined."},
        {[&] { configured<qel::NKPentodeAnodeCurrent>(with(el34(), "Kvb", "-2.5")); }, true,
         "NKPentodeAnodeCurrent: Kvb must be greater than or equal to 0. Kvb=-2.5"},
        {[&] { configured<qel::NKPentodeScreenCurrent>(with(el34(), "Kg2", "-6000")); }, true,
         "NKPentodeScreenCurrent: Kg2 must be greater than or equal to 0. Kg2=-6000"},
        {[&] { configured<qel::RydelPentodeAnodeCurrent>(without(pentodeRydel(), "mu12")); }, false,
         "RydelPentodeAnodeCurrent: mu12 is not defined."},
        {[&] { configured<qel::RydelPentodeAnodeCurrent>(with(pentodeRydel(), "mu12", "-3")); }, true,
         "RydelPentodeAnodeCurrent: mu12 must be greater than or equal to 0. mu12=-3"},
        {[&] { configured<qel::RydelPentodeScreenCurrent>(without(pentodeRydel(), "v6")); }, false,
         "RydelPentodeScreenCurrent: v6 is not defined."},
        // K is checked first, though v4 is read first.
        {[&] { configured<qel::RydelPentodeScreenCurrent>(with(with(pentodeRydel(), "v4", "-1"), "K", "-1")); }, true,
         "RydelPentodeScreenCurrent: K must be greater than or equal to 0. K=-1"},
        {[&] { configured<qel::RydelPentodeScreenCurrent>(with(pentodeRydel(), "v6", "-1")); }, true,
         "RydelPentodeScreenCurrent: v6 must be greater than or equal to 0. v6=-1"},
        // Parameters a formula divides by must not be 0: every current would be infinite.
        {[&] { configured<qel::NKPentodeAnodeCurrent>(with(el34(), "Kg1", "0")); }, true,
         "NKPentodeAnodeCurrent: Kg1 must be a finite number greater than 0. Kg1=0"},
        {[&] { configured<qel::RydelPentodeScreenCurrent>(with(pentodeRydel(), "v4", "0")); }, true,
         "RydelPentodeScreenCurrent: v4 must be a finite number greater than 0. v4=0"},
        {[&] { configured<qel::PowerLawPentodeGridCurrent>(without(el34(), "Igc")); }, false,
         "PowerLawGridCurrent: Igc is not defined."},
    };
    // Every case is checked even after one fails, because EXPECT_TRUE does not stop the loop.
    for (const Case& c : cases) {
        if (c.invalidArgument)
            EXPECT_TRUE(throwsExactly<InvalidArgumentException>(c.action, c.message));
        else
            EXPECT_TRUE(throwsExactly<QELException>(c.action, c.message));
    }
    // setProperty throws a QELException on every model, including configured ones. The labels only
    // name the model in a failure message.
    for (Named& named : allModels()) {
        std::string cls = named.name;
        EXPECT_THROW(named.model->setProperty("Kp", 1.0f), QELException) << cls;
    }
    // Each class's message names that class followed by "::setProperty is not yet implemented.",
    // whichever property is passed.
    EXPECT_TRUE(throwsExactly<QELException>([] { qel::NKPentodeAnodeCurrent().setProperty("Kp", 1.0f); },
                                            "NKPentodeAnodeCurrent::setProperty is not yet implemented."));
    EXPECT_TRUE(throwsExactly<QELException>([] { qel::NKPentodeScreenCurrent().setProperty("Kp", 1.0f); },
                                            "NKPentodeScreenCurrent::setProperty is not yet implemented."));
    EXPECT_TRUE(throwsExactly<QELException>([] { qel::RydelPentodeAnodeCurrent().setProperty("G", 1.0f); },
                                            "RydelPentodeAnodeCurrent::setProperty is not yet implemented."));
    EXPECT_TRUE(throwsExactly<QELException>([] { qel::RydelPentodeScreenCurrent().setProperty("K", 1.0f); },
                                            "RydelPentodeScreenCurrent::setProperty is not yet implemented."));
    EXPECT_TRUE(throwsExactly<QELException>([] { qel::PowerLawPentodeGridCurrent().setProperty("N", 1.0f); },
                                            "PowerLawPentodeGridCurrent::setProperty is not yet implemented."));
}

TEST(TubeCurrentFactory, PentodeRegistries) {
    using qel::TubeCurrentFactory;
    // Two requests for the same name must return two distinct objects.
    auto a = TubeCurrentFactory::createPentodeAnodeCurrent("NormanKoren");
    auto b = TubeCurrentFactory::createPentodeAnodeCurrent("NormanKoren");
    EXPECT_NE(dynamic_cast<qel::NKPentodeAnodeCurrent*>(a.get()), nullptr);
    EXPECT_NE(a.get(), b.get());
    // The temporaries the factory returns are checked only for their dynamic type.
    EXPECT_NE(dynamic_cast<qel::RydelPentodeAnodeCurrent*>(TubeCurrentFactory::createPentodeAnodeCurrent("Rydel").get()),
              nullptr);
    EXPECT_NE(
        dynamic_cast<qel::NKPentodeScreenCurrent*>(TubeCurrentFactory::createPentodeScreenCurrent("NormanKoren").get()),
        nullptr);
    EXPECT_NE(
        dynamic_cast<qel::RydelPentodeScreenCurrent*>(TubeCurrentFactory::createPentodeScreenCurrent("Rydel").get()),
        nullptr);
    // Names must match exactly. A lowercase name, a trailing space and an empty string are all
    // rejected, and the name is appended to the message, so the empty name leaves the message
    // ending in ": ".
    for (const char* name : {"normankoren", "Rydel ", ""}) {
        EXPECT_TRUE(throwsExactly<QELException>([&] { TubeCurrentFactory::createPentodeAnodeCurrent(name); },
                                                std::string("TubeCurrentFactory: Unknown pentode anode current model: ") +
                                                    name));
        EXPECT_TRUE(throwsExactly<QELException>(
            [&] { TubeCurrentFactory::createPentodeScreenCurrent(name); },
            std::string("TubeCurrentFactory: Unknown pentode screen current model: ") + name));
    }
}
