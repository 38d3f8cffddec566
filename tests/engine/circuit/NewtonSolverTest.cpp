// The Newton solver: its properties, its iteration on small circuits whose
// solutions are known, its options and what it does with a solve that fails.

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <complex>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "CircuitTestSupport.h"
#include "Ngspice.h"
#include "TriodeStage.h"
#include "engine/circuit/Component.h"
#include "engine/circuit/MNAContext.h"
#include "engine/circuit/NewtonSolver.h"
#include "engine/circuit/SolverFactory.h"
#include "engine/circuit/StampBlock.h"
#include "engine/core/InvalidArgumentException.h"
#include "engine/core/OperationNotSupportedException.h"
#include "engine/core/QELException.h"
#include "engine/core/Util.h"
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

// 12AX7 cathode follower: grid biased from the 300 V supply by 2.2 MΩ /
// 1 MΩ and fed through 100 nF; 47 kΩ cathode resistor; 1 µF into 100 kΩ.
// Input 0 drives "in"; "out" is the output.
std::string cathodeFollower() {
    using circuittest::element;
    return element("VoltageInputSource", "VIN", {"in", "GND"}, "InputNumber=\"0\"") +
           element("Battery", "VS", {"sup", "GND"}, "Voltage=\"300\"") +
           element("Capacitor", "CIN", {"in", "g"}, "Capacitance=\"100e-9\"") +
           element("Resistor", "RB1", {"sup", "g"}, "Resistance=\"2.2e6\"") +
           element("Resistor", "RB2", {"g", "GND"}, "Resistance=\"1e6\"") +
           element("Triode", "V1", {"sup", "g", "k"}, "Type=\"12AX7\"") +
           element("Resistor", "RK", {"k", "GND"}, "Resistance=\"47e3\"") +
           element("Capacitor", "CO", {"k", "out"}, "Capacitance=\"1e-6\"") +
           element("Resistor", "RL", {"out", "GND"}, "Resistance=\"100e3\"");
}

// The same follower for ngspice, the tube as B-sources.
std::string cathodeFollowerNetlist(const std::string& inputSource, const std::string& control) {
    return "12AX7 cathode follower\n" + triodestage::spiceModels() + "VS sup 0 DC 300\n" + inputSource +
           "\nCIN in g 100n\nRB1 sup g 2.2Meg\nRB2 g 0 1Meg\n"
           "BA sup k I = ia(V(g,k), V(sup,k))\nBG g k I = ig(V(g,k))\n"
           "RK k 0 47k\nCO k out 1u\nRL out 0 100k\n.control\n" +
           control + "\n.endc\n.end\n";
}

// A one-input circuit "G" with outputs "out" and "k", from its elements and
// per-sample solver, started at the operating point found by plain Newton.
std::shared_ptr<qel::Circuit> tubeCircuit(const std::string& elements, int maxIterations, bool accelerate) {
    const std::string body = circuittest::systemInputs(1) + elements + circuittest::outputs({"out", "k"}) +
                             triodestage::analysis(triodestage::newtonSolver("1e-6", "1e-6", maxIterations, accelerate));
    return circuittest::ready(circuittest::readCircuit(
        circuittest::systemXml(circuittest::circuitGraph("G", body), circuittest::systemOutputs("G", {"out", "k"}))));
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
    // The first solve after init has no earlier solutions: the starting
    // solution stands for all of them, so it is predicted to stay. Later
    // predictions extrapolate: two points 2·x - h1, three points
    // 2.5·x - 2·h1 + 0.5·h2, each plus ErrorCorrectionFactor times the miss
    // of the previous prediction. The fixed node keeps its value.
    struct Case {
        const char* order;
        double first;
        double second; // after x: 1 then 2
        double third;  // after x: 1, 2 then 4
    };
    const double ecf = 0.25;
    // Two points: 2·2 - 1 + ecf·(2 - 1) = 3.25; then p = 3.25, so
    // 2·4 - 2 + ecf·(4 - 3.25) = 6.1875. Three points: 2.5·2 - 2·1 + 0.5·1 +
    // ecf·(2 - 1) = 3.75; then 2.5·4 - 2·2 + 0.5·1 + ecf·(4 - 3.75) = 6.5625.
    for (const Case& c : {Case{"1", 1.0, 2.0 * 2 - 1 + ecf * (2 - 1), 2.0 * 4 - 2 + ecf * (4 - 3.25)},
                          Case{"2", 1.0, 2.5 * 2 - 2.0 * 1 + 0.5 * 1 + ecf * (2 - 1),
                               2.5 * 4 - 2.0 * 2 + 0.5 * 1 + ecf * (4 - 3.75)}}) {
        CubicCircuit circuit;
        PropertyMap p = baseProperties();
        p["AbsoluteTollerance"] = "10";
        p["Accelerate"] = "true";
        p["ErrorCorrectionFactor"] = "0.25";
        p["ExtrapolationOrder"] = c.order;
        auto solver = makeSolver(p, circuit);
        Eigen::VectorXd x(2);
        x << 1.0, 10.0;
        EXPECT_TRUE(solver->solve(x));
        EXPECT_DOUBLE_EQ(x[0], c.first) << c.order;
        EXPECT_EQ(x[1], 10.0) << c.order;
        x << 2.0, 10.0;
        solver->solve(x);
        EXPECT_DOUBLE_EQ(x[0], c.second) << c.order;
        x << 4.0, 10.0;
        solver->solve(x);
        EXPECT_DOUBLE_EQ(x[0], c.third) << c.order;
        EXPECT_EQ(x[1], 10.0) << c.order;
    }
    // init starts the history afresh.
    CubicCircuit circuit;
    PropertyMap p = baseProperties();
    p["AbsoluteTollerance"] = "10";
    p["Accelerate"] = "true";
    auto solver = makeSolver(p, circuit);
    Eigen::VectorXd x(2);
    x << 1.0, 10.0;
    solver->solve(x);
    solver->init(circuit.context);
    x << 5.0, 10.0;
    solver->solve(x);
    EXPECT_EQ(x[0], 5.0);
}

// The prediction must not cost accuracy: on tube stages run with tight
// tolerances the accelerated solver gives what plain Newton gives, from
// the first sample on, for silence and for a loud sine, also with few
// iterations allowed. A first prediction from zero history (twice the
// operating point) left the cathode follower beyond recovery and made the
// bypassed cascade start with a click.
TEST(NewtonSolver, AcceleratedOutputFollowsPlainNewton) {
    using circuittest::element;
    const std::string follower = cathodeFollower();
    // The common-cathode stage of the triode tests, and two of them in
    // cascade (the first one's plate into the second through 22 nF), also
    // with both cathodes bypassed by 22 µF.
    const std::string stage = triodestage::elements(true, true);
    const std::string cascade =
        triodestage::elements(true, false) + element("Capacitor", "CC", {"p", "g2"}, "Capacitance=\"22e-9\"") +
        element("Resistor", "RG2", {"g2", "GND"}, "Resistance=\"1e6\"") +
        element("Resistor", "RP2", {"sup", "p2"}, "Resistance=\"100e3\"") +
        element("Resistor", "RK2", {"k2", "GND"}, "Resistance=\"1500\"") +
        element("Triode", "V2", {"p2", "g2", "k2"}, "Type=\"12AX7\"") +
        element("Capacitor", "COUT2", {"p2", "out"}, "Capacitance=\"100e-9\"") +
        element("Resistor", "RL2", {"out", "GND"}, "Resistance=\"1e6\"");
    const std::string bypassed = cascade + element("Capacitor", "CK1", {"k", "GND"}, "Capacitance=\"22e-6\"") +
                                 element("Capacitor", "CK2", {"k2", "GND"}, "Capacitance=\"22e-6\"");
    struct Stage {
        const char* label;
        std::string elements;
    } stages[] = {{"cathode follower", follower}, {"common-cathode stage", stage}, {"cascade", cascade}, {"bypassed cascade", bypassed}};

    const size_t length = 2400;
    std::vector<float> sineWave(length);
    for (size_t n = 0; n < length; ++n) sineWave[n] = static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * double(n) / 48000.0));
    const std::vector<float> silence(length, 0.0f);
    const std::vector<float>& sine = sineWave;

    auto render = [&](const std::string& elements, int maxIterations, bool accelerate, const std::vector<float>& in) {
        auto circuit = tubeCircuit(elements, maxIterations, accelerate);
        std::vector<float> out = circuittest::run(*circuit, in);
        EXPECT_EQ(circuit->getDroppedSamples(), 0u);
        return out;
    };
    for (const Stage& c : stages) {
        for (int maxIterations : {10, 20}) {
            for (const auto* in : {&silence, &sine}) {
                SCOPED_TRACE(std::string(c.label) + ", MaxIterations " + std::to_string(maxIterations) +
                             (in == &sine ? ", 1 V sine" : ", silence"));
                const std::vector<float> plain = render(c.elements, maxIterations, false, *in);
                const std::vector<float> accelerated = render(c.elements, maxIterations, true, *in);
                double worst = 0.0;
                size_t at = 0;
                for (size_t n = 0; n < length; ++n) {
                    const double difference = std::fabs(double(accelerated[n]) - double(plain[n]));
                    if (!(difference <= worst)) {
                        worst = difference;
                        at = n;
                    }
                }
                EXPECT_LE(worst, 1e-3) << "at sample " << at;
                // Plain Newton's own output stays where a tube stage can put it.
                for (float v : plain) ASSERT_LT(std::fabs(v), 300.0f);
            }
        }
    }
}

// The cathode follower, run by the accelerated solver, against ngspice: the
// cathode's operating point and the output's level under a 1 V sine at 1 kHz.
TEST(NewtonSolver, AcceleratedCathodeFollowerAgreesWithNgspice) {
    if (!ngspice::available()) GTEST_FAIL() << "ngspice is not installed (scripts/setup installs it)";
    ngspice::Result op = ngspice::run(cathodeFollowerNetlist("VIN in 0 DC 0", "op\nprint v(k)"));
    ASSERT_TRUE(op.ran) << op.log;
    ngspice::Result tran = ngspice::run(cathodeFollowerNetlist(
        "VIN in 0 DC 0 SIN(0 1 1000)", "tran 2.0833333333e-05 60m 0 5u\nlinearize v(out)\nwrdata @WAVE@ v(out)"));
    ASSERT_TRUE(tran.ran) << tran.log;
    const double rate = 48000.0;
    const size_t count = static_cast<size_t>(0.06 * rate), window = 960; // the last 20 periods
    ASSERT_GE(tran.wave.size(), count);
    auto amplitude = [rate](const std::vector<double>& y, size_t from, double f) {
        std::complex<double> sum = 0;
        for (size_t n = 0; n < window; ++n)
            sum += y[from + n] * std::polar(1.0, -2.0 * M_PI * f * static_cast<double>(n) / rate);
        return 2.0 * std::abs(sum) / static_cast<double>(window);
    };
    std::vector<float> x(count);
    for (size_t n = 0; n < count; ++n) x[n] = static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * double(n) / rate));
    auto circuit = tubeCircuit(cathodeFollower(), 20, true);
    circuit->process({x.data()}, count);
    EXPECT_NEAR(circuit->getResult(1)[0], op.printed["v(k)"], 1e-3 * op.printed["v(k)"]);
    const std::vector<double> y(circuit->getResult(0), circuit->getResult(0) + count);
    // The follower is linear to about -90 dB: its fundamental is what there is to compare.
    const double ours = 20.0 * std::log10(amplitude(y, count - window, 1000.0));
    const double theirs = 20.0 * std::log10(amplitude(tran.wave, count - window, 1000.0));
    EXPECT_NEAR(ours, theirs, 0.01);
    EXPECT_GT(ours, -0.5); // a follower: nearly unity gain
    EXPECT_EQ(circuit->getDroppedSamples(), 0u);
}

TEST(NewtonSolver, MaxIterationsChangesAtRunTime) {
    CubicCircuit circuit;
    PropertyMap p = baseProperties();
    p["AbsoluteTollerance"] = "1e-30"; // never met: every solve runs to its limit
    p["RelativeTollerance"] = "1e-30";
    auto solver = makeSolver(p, circuit);
    Eigen::VectorXd x = Eigen::VectorXd::Zero(2);
    solver->setProperty("MaxIterations", 3.0f);
    EXPECT_FALSE(solver->solve(x));
    EXPECT_EQ(solver->getLastIterations(), 3);
    EXPECT_TRUE(solver->lastSolveUnconverged());
    // Not converged is no failure: x holds the last iterate, the fixed node
    // at its imposed value and the cubic node on its way to 2 V.
    EXPECT_FALSE(solver->lastSolveFailed());
    EXPECT_NEAR(x[1], 10.0, 1e-12);
    EXPECT_GT(x[0], 1.0);
    // A control's value is rounded, halves away from zero.
    struct Rounded {
        float value;
        int iterations;
    } rounded[] = {{2.5f, 3}, {1.49f, 1}, {0.5f, 1}, {3.4f, 3}, {999.5f, 1000}};
    for (const Rounded& r : rounded) {
        solver->setProperty("MaxIterations", r.value);
        EXPECT_FALSE(solver->solve(x));
        EXPECT_EQ(solver->getLastIterations(), r.iterations) << r.value;
    }
    // A count the solver can never run is refused, reported as given, and
    // the old one stays.
    solver->setProperty("MaxIterations", 3.0f);
    const float infinity = std::numeric_limits<float>::infinity();
    struct Refused {
        float value;
        std::string message;
    } refused[] = {
        {0.0f, "must round to a whole number greater than 0. MaxIterations=0"},
        {-5.0f, "must round to a whole number greater than 0. MaxIterations=-5"},
        {0.4f, "must round to a whole number greater than 0. MaxIterations=0.4"},
        {std::nanf(""), "must round to a whole number greater than 0. MaxIterations=nan"},
        {-infinity, "must round to a whole number greater than 0. MaxIterations=-inf"},
        {infinity, "must be less than or equal to 1000. MaxIterations=inf"},
        {1e10f, "must be less than or equal to 1000. MaxIterations=1e+10"},
        {2147483647.0f, "must be less than or equal to 1000. MaxIterations=2.14748e+09"},
        {1000.5f, "must be less than or equal to 1000. MaxIterations=1000.5"},
    };
    for (const Refused& r : refused) {
        EXPECT_TRUE(throwsExactly<qel::InvalidArgumentException>(
            [&] { solver->setProperty("MaxIterations", r.value); }, "NewtonSolver: MaxIterations " + r.message))
            << r.value;
        EXPECT_FALSE(solver->solve(x));
        EXPECT_EQ(solver->getLastIterations(), 3) << r.value;
    }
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
