// The pentode component: its 4×4 Jacobian against central differences of its
// own currents (cut-off included), the node voltage limiter, its parameter
// sources and its refusals.

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/circuit/NKPentodeScreenCurrent.h"
#include "engine/circuit/Pentode.h"
#include "engine/circuit/PentodeTypes.h"
#include "engine/core/InvalidArgumentException.h"
#include "engine/core/OperationNotSupportedException.h"
#include "engine/core/QELException.h"
#include "tests/engine/ExceptionTestSupport.h"

using enginetest::throwsExactly;
using qel::PropertyMap;

namespace {

// A pentode on nodes 0 (plate), 1 (screen), 2 (grid), 3 (cathode) of a four-entry x.
std::unique_ptr<qel::Pentode> makePentode(const PropertyMap& properties) {
    auto pentode = std::make_unique<qel::Pentode>();
    auto names = std::make_shared<std::vector<std::string>>(std::vector<std::string>{"p", "s", "g", "k"});
    pentode->init("V1", properties, names, nullptr);
    pentode->setNodeIndices(std::make_shared<std::vector<int32_t>>(std::vector<int32_t>{0, 1, 2, 3}));
    return pentode;
}

Eigen::VectorXd pentodeVoltages(float vp, float vs, float vg, float vk) {
    Eigen::VectorXd x(4);
    x << vp, vs, vg, vk;
    return x;
}

std::vector<double> pentodeCurrents(qel::Pentode& pentode, const float v[4]) {
    Eigen::VectorXd x = pentodeVoltages(v[0], v[1], v[2], v[3]);
    const double* rhs = pentode.getRhs(x);
    return {rhs[0], rhs[1], rhs[2], rhs[3]};
}

} // namespace

TEST(Pentode, JacobianMatchesCentralDifferencesOfItsCurrents) {
    struct Point {
        float vp, vs, vg, vk;
    };
    std::vector<Point> points;
    for (float vk : {0.0f, 12.0f})
        for (float vgk : {-120.0f, -40.0f, -15.0f, -5.0f, -1.0f, 0.5f, 3.0f})
            for (float vpk : {20.0f, 150.0f, 380.0f})
                for (float vsk : {60.0f, 250.0f}) points.push_back({vk + vpk, vk + vsk, vk + vgk, vk});
    for (const char* models : {"NormanKoren", "Rydel"}) {
        PropertyMap properties = qel::pentode::builtInTypes().at("JJEL34");
        properties.insert({{"AnodeCurrent", models}, {"ScreenCurrent", models}, {"G", "1e-3"}, {"v1", "8"},
                           {"v2", "40"}, {"mu12", "9"}, {"k3", "0.2"}, {"v4", "9"}, {"K", "5e-4"}, {"v5", "20"},
                           {"v6", "5"}});
        for (const Point& at : points) {
            auto pentode = makePentode(properties);
            Eigen::VectorXd x = pentodeVoltages(at.vp, at.vs, at.vg, at.vk);
            double* const* j = pentode->getJacobian(x);
            const float base[4] = {at.vp, at.vs, at.vg, at.vk};
            const std::string where = std::string(models) + " Vp=" + std::to_string(at.vp) + " Vs=" +
                                      std::to_string(at.vs) + " Vg=" + std::to_string(at.vg) +
                                      " Vk=" + std::to_string(at.vk);
            for (int c = 0; c < 4; ++c) {
                const float h = 1e-3f * std::max(1.0f, std::fabs(base[c]));
                float up[4] = {base[0], base[1], base[2], base[3]}, down[4] = {base[0], base[1], base[2], base[3]};
                up[c] += h;
                down[c] -= h;
                // The cathode moved down would break the limiter's cathode ≥ 0; step it upwards only.
                const bool oneSided = c == 3 && at.vk == 0.0f;
                if (oneSided) std::copy(base, base + 4, down);
                const std::vector<double> iu = pentodeCurrents(*pentode, up), id = pentodeCurrents(*pentode, down);
                const double step = double(up[c]) - double(down[c]);
                for (int r = 0; r < 4; ++r) {
                    // Row r holds the derivatives of the current flowing into the pentode at node r.
                    const double fd = -(iu[r] - id[r]) / step;
                    // Left out by design: the screen current's dependence on the
                    // plate, the grid current's on plate and screen.
                    if ((r == 1 && c == 0) || (r == 2 && (c == 0 || c == 1))) {
                        EXPECT_EQ(j[r][c], 0.0f) << where;
                        continue;
                    }
                    const double noise = 4e-7 * (std::fabs(iu[r]) + std::fabs(id[r])) / step + 1e-12;
                    const double tolerance = (oneSided ? 2e-2 : 2e-3) * std::fabs(fd) + noise;
                    // The Rydel screen current does depend on Vpk, which the stamp
                    // leaves out: the plate and cathode columns of its rows differ.
                    if (models == std::string("Rydel") && (r == 1 || r == 3) && (c == 0 || c == 3)) continue;
                    EXPECT_NEAR(j[r][c], fd, tolerance) << where << " row " << r << " column " << c;
                }
            }
            for (int k = 0; k < 4; ++k) {
                const double rowSum = double(j[k][0]) + j[k][1] + j[k][2] + j[k][3];
                const double columnSum = double(j[0][k]) + j[1][k] + j[2][k] + j[3][k];
                const double scale = std::fabs(j[3][3]) + 1e-9;
                EXPECT_NEAR(rowSum, 0.0, 1e-6 * scale) << where;
                EXPECT_NEAR(columnSum, 0.0, 1e-6 * scale) << where;
            }
        }
    }
}

TEST(Pentode, CathodeRowCarriesTheAnodeScreenDerivativeInTheScreenColumn) {
    PropertyMap properties = {{"Type", "JJEL34"}};
    auto pentode = makePentode(properties);
    Eigen::VectorXd x = pentodeVoltages(260.0f, 230.0f, -8.0f, 2.0f);
    double* const* j = pentode->getJacobian(x);
    EXPECT_EQ(j[3][1], -(j[0][1] + j[1][1]));
    EXPECT_GT(j[0][1], 0.0f);
    EXPECT_GT(j[1][1], 0.0f);
}

TEST(Pentode, LimiterBoundsPlateAndScreen) {
    auto pentode = makePentode({{"Type", "KT66"}});
    Eigen::VectorXd x = pentodeVoltages(250.0f, 260.0f, -20.0f, 15.0f);
    pentode->getRhs(x);
    EXPECT_EQ(x[0], 250.0f);
    EXPECT_EQ(x[1], 260.0f);
    x = pentodeVoltages(10.0f, 600.0f, -20.0f, 15.0f);
    pentode->getJacobian(x);
    // The bounds act on the voltages above the cathode (15 V here).
    EXPECT_EQ(x[0], 15.0 + 0.5 * 235.0); // at least half the previous plate-cathode voltage
    EXPECT_EQ(x[1], 15.0 + 2.0 * 245.0); // at most twice the previous screen-cathode voltage
    EXPECT_EQ(x[2], -20.0f); // the control grid is never limited

    // Plate and screen are raised to the cathode, and no node is held against
    // ground: the cathode on a negative supply stays where it is.
    pentode = makePentode({{"Type", "KT66"}});
    x = pentodeVoltages(-5.0f, 1.0f, 3.0f, -2.0f);
    pentode->getRhs(x);
    EXPECT_EQ(x[0], -2.0);
    EXPECT_EQ(x[1], 1.0);
    EXPECT_EQ(x[3], -2.0);
    EXPECT_EQ(pentode->getGridVoltage(), 3.0f);
}

TEST(Pentode, StateMovesEstimateWhereThePlateOrTheScreenIsCut) {
    // As for the triode; either electrode's cut counts.
    const struct {
        const char* name;
        float plate;
        float screen;
    } cases[] = {
        {"neither cut", 300.0f, 200.0f},
        {"the plate cut", 600.0f, 200.0f},
        {"the screen cut", 300.0f, 100.0f},
        {"the screen below the cathode", 300.0f, 10.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto pentode = makePentode({{"Type", "KT66"}});
        Eigen::VectorXd last = pentodeVoltages(250.0f, 260.0f, -20.0f, 15.0f);
        pentode->getRhs(last);
        const Eigen::VectorXd x = pentodeVoltages(c.plate, c.screen, -20.0f, 15.0f);
        const bool asked = pentode->stateMovesEstimate(x);
        Eigen::VectorXd steered = x;
        pentode->getRhs(steered);
        Eigen::VectorXd fresh = x;
        makePentode({{"Type", "KT66"}})->getRhs(fresh);
        EXPECT_EQ(asked, steered != fresh);
    }
}

TEST(Pentode, CurrentsFollowTheModelsAndExplicitPropertiesWin) {
    auto pentode = makePentode({{"Type", "KT66"}, {"Kg2", "5000"}});
    PropertyMap kt66 = qel::pentode::builtInTypes().at("KT66");
    kt66["Kg2"] = "5000";
    qel::NKPentodeScreenCurrent screen;
    screen.setProperties(kt66);
    const float v[4] = {300.0f, 250.0f, -10.0f, 0.0f};
    const std::vector<double> i = pentodeCurrents(*pentode, v);
    EXPECT_EQ(i[1], -screen.current(-10.0f, 300.0f, 250.0f));
    EXPECT_NEAR(i[1], -std::pow(-10.0 + 250.0 / 11.68, 1.5) / 5000.0, 1e-9);
    EXPECT_NEAR(i[3], -(i[0] + i[1] + i[2]), 1e-7 * i[3]);
    EXPECT_EQ(i[2], 0.0); // grid 10 V below the cathode
}

TEST(Pentode, Refusals) {
    using qel::InvalidArgumentException;
    using qel::QELException;
    EXPECT_TRUE(throwsExactly<InvalidArgumentException>([] { makePentode({{"Type", "EL34"}}); },
                                                        "Invalid built-in pentode type: EL34"));
    EXPECT_TRUE(throwsExactly<QELException>([] { makePentode({{"Type", "GE6L6GC"}, {"ScreenCurrent", "Rydel"}}); },
                                            "RydelPentodeScreenCurrent: v4 is not defined."));
    EXPECT_TRUE(throwsExactly<QELException>([] { makePentode({{"Type", "GE6L6GC"}, {"AnodeCurrent", "Koren"}}); },
                                            "TubeCurrentFactory: Unknown pentode anode current model: Koren"));
    EXPECT_TRUE(throwsExactly<InvalidArgumentException>(
        [] {
            qel::Pentode pentode;
            pentode.init("V1", {{"Type", "KT66"}}, std::make_shared<std::vector<std::string>>(3, "n"), nullptr);
        },
        "Pentode must have four nodes"));
    EXPECT_THROW(makePentode({{"Type", "KT66"}})->propertyChanged("Kg2", 1.0f), qel::OperationNotSupportedException);

    // A NaN anode current fails on the plate entry first and shows the limited
    // voltages. Nothing is thrown (the evaluation runs on the audio thread):
    // every returned value is NaN, so the solve fails and the sample is dropped.
    auto pentode = makePentode({{"Type", "KT66"}});
    Eigen::VectorXd x = pentodeVoltages(250.0f, 200.0f, std::numeric_limits<float>::quiet_NaN(), -3.0f);
    const double* rhs = nullptr;
    EXPECT_NO_THROW(rhs = pentode->getRhs(x));
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(std::isnan(rhs[i])) << i;
    EXPECT_EQ(pentode->lastFailure(), "Pentode: rhs[p] is not a valid number: -nan, vg=nan, vp=250, vk=-3, vs=200");
    EXPECT_EQ(x[3], -3.0); // no node is held against ground
    // The grid current's slope of a NaN is 0, so the anode's plate slope is the first to fail.
    x = pentodeVoltages(250.0f, 200.0f, std::numeric_limits<float>::quiet_NaN(), 0.0f);
    double** jacobian = nullptr;
    EXPECT_NO_THROW(jacobian = pentode->getJacobian(x));
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_TRUE(std::isnan(jacobian[r][c])) << r << "," << c;
    EXPECT_EQ(pentode->lastFailure(), "Pentode: dIpdVpk is not a valid number: nan, vg=nan, vp=250, vk=0, vs=200");
    // A finite evaluation returns finite values and leaves the report of the latest failure.
    x = pentodeVoltages(250.0f, 200.0f, -15.0f, 0.0f);
    rhs = pentode->getRhs(x);
    EXPECT_TRUE(std::isfinite(rhs[0]));
    EXPECT_EQ(pentode->lastFailure(), "Pentode: dIpdVpk is not a valid number: nan, vg=nan, vp=250, vk=0, vs=200");
    EXPECT_EQ(makePentode({{"Type", "KT66"}})->lastFailure(), "");
}

TEST(Pentode, EveryBuiltInTypeConducts) {
    const auto& types = qel::pentode::builtInTypes();
    EXPECT_EQ(types.size(), 5u);
    for (const char* type : {"JJEL34", "5881", "GE6L6GC", "KT66", "GE6V6GT"}) {
        auto pentode = makePentode({{"Type", type}});
        const float v[4] = {250.0f, 250.0f, -15.0f, 0.0f};
        const std::vector<double> i = pentodeCurrents(*pentode, v);
        // Tens of milliamperes into the plate, a few into the screen, none into the grid.
        EXPECT_LT(i[0], -5e-3) << type;
        EXPECT_GT(i[0], -0.3) << type;
        EXPECT_LT(i[1], 0.0) << type;
        EXPECT_GT(i[1], i[0]) << type;
        EXPECT_EQ(i[2], 0.0) << type;
    }
    // The texts are kept as written.
    EXPECT_EQ(types.at("GE6V6GT").at("Vct"), "0.00");
    EXPECT_EQ(types.at("GE6V6GT").at("Kg2"), "4500");
    EXPECT_EQ(types.at("GE6L6GC").at("DeltaVgk"), "0.01");
    EXPECT_EQ(types.at("KT66").count("DeltaVgk"), 0u);
}
