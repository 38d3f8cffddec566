// The triode component: its Jacobian against central differences of its own
// currents, the node voltage limiter, and how it takes its parameters.

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/circuit/NKTriodeAnodeCurrent.h"
#include "engine/circuit/Triode.h"
#include "engine/circuit/TriodeTypes.h"
#include "engine/core/InvalidArgumentException.h"
#include "engine/core/OperationNotSupportedException.h"
#include "engine/core/QELException.h"
#include "tests/engine/ExceptionTestSupport.h"
#include "tests/engine/circuit/CircuitTestSupport.h"

using enginetest::throwsExactly;
using qel::PropertyMap;

namespace {

// A triode on nodes 0 (plate), 1 (grid), 2 (cathode) of a three-entry x.
std::unique_ptr<qel::Triode> makeTriode(const PropertyMap& properties,
                                        std::vector<int32_t> indices = {0, 1, 2}) {
    auto triode = std::make_unique<qel::Triode>();
    auto names = std::make_shared<std::vector<std::string>>(std::vector<std::string>{"p", "g", "k"});
    triode->init("V1", properties, names, nullptr);
    triode->setNodeIndices(std::make_shared<std::vector<int32_t>>(indices));
    return triode;
}

Eigen::VectorXd triodeVoltages(float vp, float vg, float vk) {
    Eigen::VectorXd x(3);
    x << vp, vg, vk;
    return x;
}

// The injected currents at (vp, vg, vk), in double.
std::vector<double> triodeCurrents(qel::Triode& triode, float vp, float vg, float vk) {
    Eigen::VectorXd x = triodeVoltages(vp, vg, vk);
    const double* rhs = triode.getRhs(x);
    return {rhs[0], rhs[1], rhs[2]};
}

} // namespace

TEST(Triode, JacobianMatchesCentralDifferencesOfItsCurrents) {
    // Cut-off, the amplifier region, grid conduction, and the limiter's
    // edges (cathode just above 0, plate just above the grid).
    struct Point {
        float vp, vg, vk;
    };
    std::vector<Point> points;
    for (float vk : {0.02f, 1.5f})
        for (float vgk : {-7.0f, -4.0f, -2.0f, -1.0f, -0.4f, 0.2f, 1.0f, 2.5f})
            for (float vpk : {1.0f, 20.0f, 90.0f, 201.0f, 330.0f})
                if (vpk > vgk + 0.05f) points.push_back({vk + vpk, vk + vgk, vk});
    for (bool closed : {true, false}) {
        PropertyMap properties = {{"Type", "12AX7"}};
        if (closed) properties["DoNotInterpolate"] = "true";
        for (const Point& at : points) {
            // The tables' first plate-voltage cell runs from the all-zero
            // column at 0 V, where the derivative tables hold 0 as well.
            if (!closed && at.vp - at.vk < 2.0f) continue;
            // A fresh triode per point: the limiter's step bound starts open.
            auto triode = makeTriode(properties);
            Eigen::VectorXd x = triodeVoltages(at.vp, at.vg, at.vk);
            double* const* j = triode->getJacobian(x);
            const float h[3] = {0.02f, 1e-3f, 1e-3f};
            const float base[3] = {at.vp, at.vg, at.vk};
            std::string where = std::string(closed ? "closed" : "tables") + " Vp=" + std::to_string(at.vp) +
                                " Vg=" + std::to_string(at.vg) + " Vk=" + std::to_string(at.vk);
            for (int c = 0; c < 3; ++c) {
                float up[3] = {base[0], base[1], base[2]}, down[3] = {base[0], base[1], base[2]};
                up[c] += h[c];
                down[c] -= h[c];
                std::vector<double> iu = triodeCurrents(*triode, up[0], up[1], up[2]);
                std::vector<double> id = triodeCurrents(*triode, down[0], down[1], down[2]);
                for (int r = 0; r < 3; ++r) {
                    // The Jacobian holds the derivatives of the current flowing into the triode.
                    double fd = -(iu[r] - id[r]) / (2.0 * h[c]);
                    // The grid current's dependence on the plate is left out by design.
                    if (r == 1 && c == 0) {
                        EXPECT_EQ(j[r][c], 0.0f);
                        continue;
                    }
                    double tolerance = (closed ? 3e-3 : 3e-2) * std::fabs(fd) + 3e-7;
                    EXPECT_NEAR(j[r][c], fd, tolerance) << where << " row " << r << " column " << c;
                }
            }
            for (int k = 0; k < 3; ++k) {
                EXPECT_NEAR(j[k][0] + j[k][1] + j[k][2], 0.0, 1e-6) << where;
                EXPECT_NEAR(j[0][k] + j[1][k] + j[2][k], 0.0, 1e-6) << where;
            }
        }
    }
}

// The slopes the check of a solve asks for (MNAContext::setFlatBelowCathode)
// against central differences of the equations themselves: zero where a
// model holds its current (a plate below its cathode, a grid beyond the
// grid current's VgkMax or the anode current's, a plate beyond VpMax of the
// closed formulas), the model's own elsewhere.
TEST(Triode, TheEquationsOwnSlopesAreFlatWhereItsModelsHoldTheCurrents) {
    struct Case {
        const char* where;
        double vgk, vpk;
        bool closed;
    };
    // 12AX7: the grid current holds from Vgk = 4 - 0.53 V on, the anode
    // current from Vgk = 4 V and (closed formulas) Vpk = 400 V.
    const Case cases[] = {
        {"amplifier region", -1.0, 150.0, false},
        {"grid conducting", 2.0, 150.0, false},
        {"grid beyond the grid current's VgkMax", 3.8, 150.0, false},
        {"grid beyond the anode current's VgkMax", 6.0, 150.0, false},
        {"grid far beyond both", 500.0, 20.0, true},
        {"plate below its cathode", -1.0, -50.0, false},
        {"plate beyond VpMax, closed formulas", -1.0, 450.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        qel::MNAContext context;
        PropertyMap properties = {{"Type", "12AX7"}};
        if (c.closed) properties["DoNotInterpolate"] = "true";
        circuittest::add(context, "Triode", "V1", {"p", "g", "k"}, properties);
        for (const char* node : {"p", "g", "k"})
            circuittest::add(context, "Resistor", std::string("R") + node, {node, "GND"}, {{"Resistance", "1e6"}});
        context.setOutputNodes(std::make_shared<circuittest::Nodes>(circuittest::Nodes{"p"}));
        context.initialize();
        const Eigen::Index n = context.getSize();
        const Eigen::Index nodes[3] = {context.getNodeIndex("p"), context.getNodeIndex("g"), context.getNodeIndex("k")};
        Eigen::VectorXd x = Eigen::VectorXd::Zero(n);
        const double vk = 1.5;
        x[nodes[0]] = vk + c.vpk;
        x[nodes[1]] = vk + c.vgk;
        x[nodes[2]] = vk;
        const auto rhsAt = [&](Eigen::VectorXd at) {
            Eigen::VectorXd b(n);
            context.forgetEstimateStates();
            context.buildRhs(at, b);
            return b;
        };
        const Eigen::MatrixXd& a = context.getLinearMatrix();
        context.forgetEstimateStates();
        context.setFlatBelowCathode(true);
        Eigen::VectorXd asked = x;
        const Eigen::MatrixXd own = context.buildJacobian(asked);
        context.setFlatBelowCathode(false);
        for (const Eigen::Index column : nodes) {
            const double h = 1e-3;
            Eigen::VectorXd up = x, down = x;
            up[column] += h;
            down[column] -= h;
            const Eigen::VectorXd slope = (rhsAt(up) - rhsAt(down)) / (2.0 * h);
            for (const Eigen::Index row : nodes) {
                // The Jacobian of A·x - b(x); the grid current's dependence
                // on the plate is left out by design.
                const double expected = row == nodes[1] && column == nodes[0] ? 0.0 : a(row, column) - slope[row];
                EXPECT_NEAR(own(row, column), expected, 3e-2 * std::fabs(expected - a(row, column)) + 1e-9)
                    << "row " << row << " column " << column;
            }
        }
    }
}

TEST(Triode, CurrentsFollowTheModels) {
    auto triode = makeTriode({{"Type", "12AX7"}, {"DoNotInterpolate", "true"}});
    qel::NKTriodeAnodeCurrent anode;
    PropertyMap ax7 = qel::triode::builtInTypes().at("12AX7");
    ax7["DoNotInterpolate"] = "true";
    anode.setProperties(ax7);
    // Grid 1 V above the cathode: both currents flow.
    std::vector<double> i = triodeCurrents(*triode, 101.5f, 2.5f, 1.5f);
    const double ia = anode.current(1.0f, 100.0f);
    const double ig = 3.14e-4 * std::pow(1.53, 3.0);
    EXPECT_NEAR(i[0], -ia, 1e-9);
    EXPECT_NEAR(i[1], -ig, 1e-9);
    EXPECT_NEAR(i[2], ia + ig, 1e-9);
}

TEST(Triode, LimiterKeepsTheNewtonIterationInTheModelsRange) {
    // The bounds act on the plate-cathode voltage (cathode at 1.5 V here).
    auto triode = makeTriode({{"Type", "12AX7"}});
    Eigen::VectorXd x = triodeVoltages(300.0f, -2.0f, 1.5f);
    triode->getRhs(x); // first evaluation: no step bound
    EXPECT_EQ(x[0], 300.0);
    x = triodeVoltages(1000.0f, -2.0f, 1.5f);
    triode->getRhs(x);
    EXPECT_EQ(x[0], 1.5 + 2.0 * 298.5); // at most twice the previous plate-cathode voltage
    x = triodeVoltages(1000.0f, -2.0f, 1.5f);
    triode->getJacobian(x);
    EXPECT_EQ(x[0], 1000.0);

    triode = makeTriode({{"Type", "12AX7"}});
    x = triodeVoltages(100.0f, -2.0f, 1.5f);
    triode->getRhs(x);
    x = triodeVoltages(10.0f, -2.0f, 1.5f);
    triode->getRhs(x);
    EXPECT_EQ(x[0], 1.5 + 0.5 * 98.5); // at least half

    // The plate never sits below the cathode; the grid may stand above the plate.
    triode = makeTriode({{"Type", "12AX7"}});
    x = triodeVoltages(-5.0f, 2.0f, 0.0f);
    triode->getRhs(x);
    EXPECT_EQ(x[0], 0.0);
    EXPECT_EQ(x[1], 2.0);
    triode = makeTriode({{"Type", "12AX7"}});
    x = triodeVoltages(300.0f, 2.0f, 0.0f);
    triode->getRhs(x);
    x = triodeVoltages(-5.0f, 2.0f, 0.0f);
    triode->getRhs(x);
    EXPECT_EQ(x[0], 150.0);

    // No node is held against ground: a cathode on a negative supply and a
    // plate below ground stay where the solver put them while the plate is
    // above the cathode; the grid is never touched.
    triode = makeTriode({{"Type", "12AX7"}});
    x = triodeVoltages(-1.0f, -8.0f, -6.0f);
    triode->getRhs(x);
    EXPECT_EQ(x[0], -1.0);
    EXPECT_EQ(x[1], -8.0);
    EXPECT_EQ(x[2], -6.0);
    EXPECT_EQ(triode->getCathodeVoltage(), -6.0);
    EXPECT_EQ(triode->getPlateVoltage(), -1.0);
    x = triodeVoltages(-9.0f, -8.0f, -6.0f);
    triode->getRhs(x);
    EXPECT_EQ(x[0], -6.0 + 0.5 * 5.0); // below the cathode, and then at least half the previous step

    // A grounded cathode reads 0 and nothing is written for it.
    triode = makeTriode({{"Type", "12AX7"}}, {0, 1, -1});
    x = triodeVoltages(200.0f, -1.0f, -7.0f);
    triode->getRhs(x);
    EXPECT_EQ(x[2], -7.0f);
    EXPECT_EQ(triode->getCathodeVoltage(), 0.0f);
}

TEST(Triode, StateMovesEstimateWhereTheNextEvaluationTakesAnotherPoint) {
    // Where the state left by the last evaluation cuts the next one
    // elsewhere than a triode evaluating for the first time would, the
    // solver cannot reuse factors made at the uncut point. The oracle: both
    // evaluations run.
    const struct {
        const char* name;
        bool evaluatedBefore;
        float lastPlate;
        float plate;
        float cathode;
    } cases[] = {
        {"within the step bounds", true, 100.0f, 150.0f, 1.5f},
        {"at twice the last plate-cathode voltage", true, 101.5f, 201.5f, 1.5f},
        {"beyond twice", true, 100.0f, 250.0f, 1.5f},
        {"below half", true, 100.0f, 40.0f, 1.5f},
        {"below the cathode after an evaluation", true, 100.0f, -3.0f, 1.5f},
        {"below the cathode, first evaluation", false, 0.0f, -3.0f, 1.5f},
        {"far off, first evaluation", false, 0.0f, 900.0f, 1.5f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto triode = makeTriode({{"Type", "12AX7"}});
        if (c.evaluatedBefore) {
            Eigen::VectorXd last = triodeVoltages(c.lastPlate, -2.0f, c.cathode);
            triode->getRhs(last);
        }
        const Eigen::VectorXd x = triodeVoltages(c.plate, -2.0f, c.cathode);
        const bool asked = triode->stateMovesEstimate(x);
        Eigen::VectorXd steered = x;
        triode->getRhs(steered);
        Eigen::VectorXd fresh = x;
        makeTriode({{"Type", "12AX7"}})->getRhs(fresh);
        EXPECT_EQ(asked, steered[0] != fresh[0]);
    }
    // Asking changes nothing: the step bound still acts on the next evaluation.
    auto triode = makeTriode({{"Type", "12AX7"}});
    Eigen::VectorXd x = triodeVoltages(100.0f, -2.0f, 0.0f);
    triode->getRhs(x);
    x = triodeVoltages(1000.0f, -2.0f, 0.0f);
    EXPECT_TRUE(triode->stateMovesEstimate(x));
    EXPECT_TRUE(triode->stateMovesEstimate(x));
    triode->getRhs(x);
    EXPECT_EQ(x[0], 200.0);
}

TEST(Triode, ParametersFromTheBuiltInTypeAndExplicitProperties) {
    // An explicit mu wins over the type's; everything else comes from 12AX7.
    auto triode = makeTriode({{"Type", "12AX7"}, {"mu", "90"}, {"DoNotInterpolate", "true"}});
    PropertyMap explicitSet = qel::triode::builtInTypes().at("12AX7");
    explicitSet["mu"] = "90";
    explicitSet["DoNotInterpolate"] = "true";
    qel::NKTriodeAnodeCurrent anode;
    anode.setProperties(explicitSet);
    EXPECT_NEAR(triodeCurrents(*triode, 201.5f, 0.0f, 1.5f)[0], -anode.current(-1.5f, 200.0f), 1e-9);

    // Without "Type" the explicit map alone is used.
    EXPECT_NO_THROW(makeTriode(explicitSet));
    EXPECT_TRUE(throwsExactly<qel::QELException>([] { makeTriode({{"mu", "90"}}); },
                                                 "PowerLawGridCurrent: Vc is not defined."));
    // Any "GridCurrent" text gives the power-law grid model.
    EXPECT_NO_THROW(makeTriode({{"Type", "12AY7"}, {"GridCurrent", "NoSuchModel"}}));
    EXPECT_TRUE(throwsExactly<qel::InvalidArgumentException>([] { makeTriode({{"Type", "12AU7"}}); },
                                                             "Invalid built-in triode type: 12AU7"));
    EXPECT_TRUE(throwsExactly<qel::InvalidArgumentException>([] { makeTriode({{"Type", "12ax7"}}); },
                                                             "Invalid built-in triode type: 12ax7"));
    EXPECT_TRUE(throwsExactly<qel::QELException>(
        [] { makeTriode({{"Type", "12AX7"}, {"AnodeCurrent", "Rydel"}}); },
        "RydelTriodeAnodeCurrent: G is not defined."));
    EXPECT_TRUE(throwsExactly<qel::QELException>(
        [] { makeTriode({{"Type", "12AX7"}, {"AnodeCurrent", "Child"}}); },
        "TubeCurrentFactory: Unknown triode anode current model: Child"));
}

TEST(Triode, ShapeOfItsStamps) {
    auto triode = makeTriode({{"Type", "12AX7"}});
    EXPECT_EQ(triode->getNumberOfCurrents(), 0);
    EXPECT_TRUE(triode->isNonlinear());
    EXPECT_TRUE(triode->hasRhs());
    EXPECT_FALSE(triode->fixesNodeVoltage());
    EXPECT_EQ(triode->getConductances(), nullptr);
    EXPECT_EQ(triode->getB(), nullptr);
    EXPECT_EQ(triode->getC(), nullptr);
    EXPECT_EQ(triode->getD(), nullptr);
    EXPECT_TRUE(throwsExactly<qel::OperationNotSupportedException>(
        [&] { triode->propertyChanged("mu", 90.0f); }, "propertyChanged(scalar) is not supported. Element: V1"));

    // Three nodes, no more, no fewer: the stamps are 3×3.
    for (std::vector<std::string> nodes : {std::vector<std::string>{"p", "g"},
                                           std::vector<std::string>{"p", "g", "k", "x"}}) {
        qel::Triode t;
        EXPECT_TRUE(throwsExactly<qel::InvalidArgumentException>(
            [&] { t.init("V2", {{"Type", "12AX7"}}, std::make_shared<std::vector<std::string>>(nodes), nullptr); },
            "Triode must have three nodes"));
    }
}
