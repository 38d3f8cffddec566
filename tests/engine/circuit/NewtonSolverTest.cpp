// The Newton solver: its properties, its iteration on small circuits whose
// solutions are known, its options and what it does with a solve that fails.

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "CircuitTestSupport.h"
#include "engine/circuit/Component.h"
#include "engine/circuit/MNAContext.h"
#include "engine/circuit/NewtonSolver.h"
#include "engine/circuit/SolverFactory.h"
#include "engine/circuit/StampBlock.h"
#include "engine/core/InvalidArgumentException.h"
#include "engine/core/OperationNotSupportedException.h"
#include "engine/core/QELException.h"
#include "tests/engine/ExceptionTestSupport.h"
#include "tests/support/RealTimeGuard.h"

using enginetest::throwsExactly;
using qel::PropertyMap;

namespace {

// A nonlinear conductance between its two nodes: i = a·v³ with v the
// voltage from the first node to the second. Counts its Jacobians, and can
// be told to return NaN currents.
class CubicConductance : public qel::Component {
public:
    void init(const std::string& componentName, const PropertyMap& properties,
              const std::shared_ptr<NameList>& names, qel::MNAContext* owner) override {
        Component::init(componentName, properties, names, owner);
        a = std::stof(properties.at("a"));
    }
    double** getConductances() override { return nullptr; }
    double** getB() override { return nullptr; }
    double** getC() override { return nullptr; }
    double** getD() override { return nullptr; }
    int32_t getNumberOfCurrents() override { return 0; }
    bool isNonlinear() override { return true; }
    bool hasRhs() override { return true; }
    double* getRhs(Eigen::VectorXd& x) override {
        const float v = voltage(x);
        const float i = poisoned ? std::numeric_limits<float>::quiet_NaN() : a * v * v * v;
        rhs[0] = -i;
        rhs[1] = i;
        return rhs;
    }
    double** getJacobian(Eigen::VectorXd& x) override {
        ++jacobians;
        const float v = voltage(x);
        const float g = 3.0f * a * v * v;
        block.at(0, 0) = g;
        block.at(0, 1) = -g;
        block.at(1, 0) = -g;
        block.at(1, 1) = g;
        return block.rows();
    }

    int jacobians = 0;
    bool poisoned = false;

private:
    float voltage(const Eigen::VectorXd& x) const {
        const auto& idx = *getNodeIndices();
        return (idx[0] >= 0 ? x[idx[0]] : 0.0f) - (idx[1] >= 0 ? x[idx[1]] : 0.0f);
    }
    float a = 0;
    double rhs[2] = {0, 0};
    qel::StampBlock block{2, 2};
};

// 10 V through 1 kΩ into a cubic conductance of 1 mA/V³: (10 - v)/1000 = 1e-3·v³,
// so v = 2 exactly. Unknowns: x0 = v (node b), x1 = the source node a.
struct CubicCircuit {
    CubicCircuit() : context(std::make_shared<qel::MNAContext>()) {
        circuittest::add(*context, "Battery", "VS", {"a", "GND"}, {{"Voltage", "10"}});
        circuittest::add(*context, "Resistor", "R", {"a", "b"}, {{"Resistance", "1000"}});
        cubic = new CubicConductance();
        cubic->init("Q", {{"a", "0.001"}}, std::make_shared<std::vector<std::string>>(std::vector<std::string>{"b", "GND"}),
                    context.get());
        context->addElement(cubic);
        context->initialize();
        context->setAnalysis(1);
    }
    std::shared_ptr<qel::MNAContext> context;
    CubicConductance* cubic;
};

PropertyMap baseProperties() {
    return {{"RelativeTollerance", "1e-5"}, {"AbsoluteTollerance", "1e-5"}, {"MaxIterations", "50"}};
}

std::unique_ptr<qel::NewtonSolver> makeSolver(const PropertyMap& properties, CubicCircuit& circuit) {
    auto solver = std::make_unique<qel::NewtonSolver>();
    solver->setProperties(properties);
    solver->init(circuit.context);
    return solver;
}

} // namespace

TEST(NewtonSolver, PropertiesAreReadAndChecked) {
    struct Case {
        PropertyMap changes;
        std::vector<std::string> removed;
        const char* message;
    };
    const Case cases[] = {
        {{}, {"RelativeTollerance"}, "NewtonSolver: RelativeTollerance is not defined."},
        {{{"RelativeTollerance", "0"}}, {}, "NewtonSolver: RelativeTollerance must be greater than 0. relativeTollerance=0"},
        {{}, {"AbsoluteTollerance"}, "NewtonSolver: AbsoluteTollerance is not defined."},
        {{{"AbsoluteTollerance", "-1e-6"}}, {},
         "NewtonSolver: AbsoluteTollerance must be greater than 0. AbsoluteTollerance=-1e-06"},
        {{{"Relaxation", "0"}}, {},
         "NewtonSolver: Relaxation must be greater than 0 and less than or equal to 1. Relaxation=0"},
        {{{"Relaxation", "1.5"}}, {},
         "NewtonSolver: Relaxation must be greater than 0 and less than or equal to 1. Relaxation=1.5"},
        {{{"FixedPointSteps", "-1"}}, {},
         "NewtonSolver: FixedPointSteps must be greater than or equal to 0. FixedPointSteps=-1"},
        {{}, {"MaxIterations"}, "NewtonSolver: MaxIterations is not defined."},
        {{{"MaxIterations", "0"}}, {}, "NewtonSolver: MaxIterations must be greater than 0. MaxIterations=0"},
        // A bound on the work of one sample: a solve that cannot converge must not hang the block.
        {{{"MaxIterations", "1001"}}, {},
         "NewtonSolver: MaxIterations must be less than or equal to 1000. MaxIterations=1001"},
        {{{"MaxIterations", "2147483647"}}, {},
         "NewtonSolver: MaxIterations must be less than or equal to 1000. MaxIterations=2147483647"},
        // The first failing key in reading order is the one reported.
        {{{"Relaxation", "2"}, {"MaxIterations", "0"}}, {},
         "NewtonSolver: Relaxation must be greater than 0 and less than or equal to 1. Relaxation=2"},
    };
    for (const Case& c : cases) {
        PropertyMap p = baseProperties();
        for (const auto& [k, v] : c.changes) p[k] = v;
        for (const std::string& k : c.removed) p.erase(k);
        qel::NewtonSolver solver;
        EXPECT_TRUE(throwsExactly<qel::InvalidArgumentException>([&] { solver.setProperties(p); }, c.message))
            << c.message;
    }
    PropertyMap p = baseProperties();
    p["Relaxation"] = "1";
    qel::NewtonSolver solver;
    EXPECT_NO_THROW(solver.setProperties(p));

    EXPECT_NE(dynamic_cast<qel::NewtonSolver*>(qel::createSolver("NewtonRaphson").get()), nullptr);
}

TEST(NewtonSolver, CallsOutOfOrderAreRefused) {
    CubicCircuit circuit;
    qel::NewtonSolver solver;
    Eigen::VectorXd x = Eigen::VectorXd::Zero(2);
    EXPECT_TRUE(throwsExactly<qel::QELException>([&] { solver.init(circuit.context); },
                                                 "NewtonSolver: Properties must be set before calling init()."));
    solver.setProperties(baseProperties());
    EXPECT_TRUE(throwsExactly<qel::QELException>([&] { solver.solve(x); }, "NewtonSolver: Not initialized."));
    EXPECT_TRUE(throwsExactly<qel::OperationNotSupportedException>(
        [&] { solver.setProperty("RelativeTollerance", 1e-3f); },
        "Solver: Cannot change the property RelativeTollerance"));
}

TEST(NewtonSolver, FullAndDiagonalStepsFindTheSolution) {
    std::vector<int32_t> iterations;
    for (const char* diagonal : {"false", "true", "TRUE", "True"}) {
        CubicCircuit circuit;
        PropertyMap p = baseProperties();
        p["UseDiagonalNewton"] = diagonal;
        auto solver = makeSolver(p, circuit);
        Eigen::VectorXd x = Eigen::VectorXd::Zero(2);
        EXPECT_TRUE(solver->solve(x)) << diagonal;
        iterations.push_back(solver->getLastIterations());
        EXPECT_NEAR(x[0], 2.0f, 1e-4f) << diagonal;
        EXPECT_EQ(x[1], 10.0f) << diagonal;
        // The fixed-voltage unknown takes its value at the first step in both modes.
        Eigen::VectorXd y = Eigen::VectorXd::Zero(2);
        PropertyMap once = p;
        once["MaxIterations"] = "2";
        // From x = 0 the first step moves every unknown by at most 10: with
        // half of |x| forgiven its error is at most 5.
        once["RelativeTollerance"] = "0.5";
        once["AbsoluteTollerance"] = "6";
        CubicCircuit fresh;
        auto one = makeSolver(once, fresh);
        one->setProperty("MaxIterations", 1.0f);
        EXPECT_FALSE(one->solve(y)); // converged on its last permitted iteration
        EXPECT_EQ(one->getLastIterations(), 1);
        EXPECT_EQ(y[1], 10.0f) << diagonal;
    }
    // The diagonal steps take their own path, whatever the letter case of "true".
    EXPECT_NE(iterations[1], iterations[0]);
    EXPECT_EQ(iterations[2], iterations[1]);
    EXPECT_EQ(iterations[3], iterations[1]);
}

TEST(NewtonSolver, RelaxedFixedPointStepsBeforeNewton) {
    CubicCircuit circuit;
    PropertyMap p = baseProperties();
    p["FixedPointSteps"] = "1";
    p["Relaxation"] = "0.5";
    auto solver = makeSolver(p, circuit);
    Eigen::VectorXd x = Eigen::VectorXd::Zero(2);
    EXPECT_TRUE(solver->solve(x));
    EXPECT_NEAR(x[0], 2.0f, 1e-3f);
    // Fixed-point and Newton steps alike work in the storage sized by init.
    x.setZero();
    EXPECT_TRUE(runsInRealTime([&] { solver->solve(x); }));
    EXPECT_NEAR(x[0], 2.0f, 1e-3f);

    // Only fixed-point steps: the Jacobian is never built. (The relaxed
    // fixed point of v = 10 - v³ does not converge, so the solve fails and x stays.)
    CubicCircuit onlyFixed;
    p["FixedPointSteps"] = "50";
    auto fixedOnly = makeSolver(p, onlyFixed);
    Eigen::VectorXd y = Eigen::VectorXd::Zero(2);
    fixedOnly->solve(y);
    EXPECT_EQ(onlyFixed.cubic->jacobians, 0);
}

TEST(NewtonSolver, NoIterationAtAnAbsoluteToleranceOfTenOrMore) {
    CubicCircuit circuit;
    PropertyMap p = baseProperties();
    p["AbsoluteTollerance"] = "10";
    auto solver = makeSolver(p, circuit);
    Eigen::VectorXd x(2);
    x << 1.0f, 10.0f;
    EXPECT_TRUE(solver->solve(x));
    EXPECT_EQ(solver->getLastIterations(), 0);
    EXPECT_EQ(x[0], 1.0f);

    // "True" with a capital T is not "true": no predictor.
    p["Accelerate"] = "True";
    CubicCircuit second;
    auto notAccelerated = makeSolver(p, second);
    EXPECT_TRUE(notAccelerated->solve(x));
    EXPECT_EQ(x[0], 1.0f);
}

TEST(NewtonSolver, PredictorExtrapolatesFromEarlierSolutions) {
    // First solve after init: h1 = p = 0, so the prediction is
    // (2 + ecf)·x (two points) or (2.5 + ecf)·x (three points) on the
    // unknowns that are not fixed; the fixed one keeps its value.
    struct Case {
        const char* order;
        float factor;
    };
    for (const Case& c : {Case{"1", 2.25f}, Case{"0", 2.75f}, Case{"2", 2.75f}, Case{"3", 2.75f}}) {
        CubicCircuit circuit;
        PropertyMap p = baseProperties();
        p["AbsoluteTollerance"] = "10";
        p["Accelerate"] = "true";
        p["ErrorCorrectionFactor"] = "0.25";
        p["ExtrapolationOrder"] = c.order;
        auto solver = makeSolver(p, circuit);
        Eigen::VectorXd x(2);
        x << 1.0f, 10.0f;
        EXPECT_TRUE(solver->solve(x));
        EXPECT_FLOAT_EQ(x[0], c.factor) << c.order;
        EXPECT_EQ(x[1], 10.0f) << c.order;
    }
    // Two-point prediction on a ramp: 2·x - h1 continues it exactly when the
    // previous prediction was right.
    CubicCircuit circuit;
    PropertyMap p = baseProperties();
    p["AbsoluteTollerance"] = "10";
    p["Accelerate"] = "true";
    auto solver = makeSolver(p, circuit);
    Eigen::VectorXd x(2);
    x << 1.0f, 10.0f;
    solver->solve(x); // predicts 2
    x << 2.0f, 10.0f;
    solver->solve(x); // predicts 2·2 - 1 = 3
    EXPECT_FLOAT_EQ(x[0], 3.0f);
}

TEST(NewtonSolver, MaxIterationsChangesAtRunTime) {
    CubicCircuit circuit;
    PropertyMap p = baseProperties();
    p["AbsoluteTollerance"] = "1e-30"; // never met: every solve runs to its limit
    p["RelativeTollerance"] = "1e-30";
    auto solver = makeSolver(p, circuit);
    Eigen::VectorXd x = Eigen::VectorXd::Zero(2);
    solver->setProperty("MaxIterations", 2.5f);
    EXPECT_FALSE(solver->solve(x));
    EXPECT_EQ(solver->getLastIterations(), 3);
    // Not converged is no failure: x holds the last iterate, the fixed node
    // at its imposed value and the cubic node on its way to 2 V.
    EXPECT_FALSE(solver->lastSolveFailed());
    EXPECT_NEAR(x[1], 10.0, 1e-12);
    EXPECT_GT(x[0], 1.0);
    solver->setProperty("MaxIterations", 0.0f);
    EXPECT_FALSE(solver->solve(x));
    EXPECT_EQ(solver->getLastIterations(), 0);
    // Above the bound the change is refused and the limit stays.
    solver->setProperty("MaxIterations", 1000.0f);
    EXPECT_TRUE(throwsExactly<qel::InvalidArgumentException>(
        [&] { solver->setProperty("MaxIterations", 2147483647.0f); },
        "NewtonSolver: MaxIterations must be less than or equal to 1000. MaxIterations=2147483647"));
    EXPECT_FALSE(solver->solve(x));
    EXPECT_EQ(solver->getLastIterations(), 1000);
}

TEST(NewtonSolver, AFailedSolveLeavesTheLastGoodSolution) {
    CubicCircuit circuit;
    auto solver = makeSolver(baseProperties(), circuit);
    Eigen::VectorXd x = Eigen::VectorXd::Zero(2);
    ASSERT_TRUE(solver->solve(x));
    const Eigen::VectorXd good = x;
    circuit.cubic->poisoned = true;
    EXPECT_FALSE(solver->solve(x));
    EXPECT_EQ(x, good);
    circuit.cubic->poisoned = false;
    EXPECT_TRUE(solver->solve(x));
    EXPECT_NEAR(x[0], 2.0f, 1e-4f);
}

TEST(NewtonSolver, SingularJacobianIsReported) {
    // A node held only by the cubic conductance at v = 0: J is zero there.
    auto context = std::make_shared<qel::MNAContext>();
    auto* cubic = new CubicConductance();
    cubic->init("Q", {{"a", "0.001"}}, std::make_shared<std::vector<std::string>>(std::vector<std::string>{"b", "GND"}),
                context.get());
    context->addElement(cubic);
    context->initialize();
    qel::NewtonSolver solver;
    solver.setProperties(baseProperties());
    solver.init(context);
    Eigen::VectorXd x = Eigen::VectorXd::Zero(1);
    // Reported as a failed solve, without building an exception or a message.
    bool converged = true;
    EXPECT_TRUE(runsInRealTime([&] { converged = solver.solve(x); }));
    EXPECT_FALSE(converged);
    EXPECT_TRUE(solver.lastSolveFailed());
    EXPECT_EQ(x[0], 0.0f);
}
