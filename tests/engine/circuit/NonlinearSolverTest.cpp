// The simplified Newton and successive-approximations solvers: their
// properties and calling order, their iteration rules on small circuits, and
// the agreement of all three nonlinear solvers on the 12AX7 stage.

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <functional>
#include <iostream>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "Ngspice.h"
#include "PentodeStage.h"
#include "SolverStages.h"
#include "engine/circuit/Analysis.h"
#include "engine/circuit/Circuit.h"
#include "engine/circuit/MNAContext.h"
#include "engine/circuit/NewtonSolver.h"
#include "engine/circuit/SimplifiedNewtonSolver.h"
#include "engine/circuit/SolverFactory.h"
#include "engine/circuit/SuccessiveApproximationsSolver.h"
#include "engine/core/Driver.h"
#include "engine/core/InvalidArgumentException.h"
#include "engine/core/OperationNotSupportedException.h"
#include "tests/engine/ExceptionTestSupport.h"
#include "tests/engine/circuit/CircuitTestSupport.h"
#include "tests/engine/circuit/TriodeStage.h"
#include "tests/support/RealTimeGuard.h"

namespace {

using circuittest::add;
using enginetest::throwsExactly;
using qel::InvalidArgumentException;
using qel::PropertyMap;
using qel::QELException;

PropertyMap simplifiedNewton(const char* maxIterations = "50") {
    return {{"RelativeTollerance", "1e-6"}, {"AbsoluteTollerance", "1e-6"}, {"MaxIterations", maxIterations}};
}

PropertyMap successiveApproximations(const char* maxIterations = "50") {
    return {{"RelativeTollerance", "1e-6"}, {"AbsoluteTollerance", "1e-6"}, {"InitialRelaxation", "0.5"},
            {"MinRelaxation", "0.2"},       {"MaxRelaxation", "1.2"},       {"Growth", "1.5"},
            {"Reduction", "0.5"},           {"MaxIterations", maxIterations}};
}

// A held amplifier whose output feeds back a quarter of itself into its own
// controlling voltage: out = gain·(source - out/4), tabulated linearly from
// -4 V to 6 V. A fixed-point iteration on it contracts for gain < 4 and
// swings wider every step above.
std::shared_ptr<qel::MNAContext> feedbackLoop(float gain, float source = 1.0f) {
    std::string table;
    for (int v = -6; v <= 6; v += 2) table += (table.empty() ? "" : "|") + std::to_string(gain * v);
    auto context = std::make_shared<qel::MNAContext>();
    add(*context, "Battery", "V", {"in", "GND"}, {{"Voltage", std::to_string(source)}});
    add(*context, "Resistor", "RF1", {"out", "fb"}, {{"Resistance", "3000"}});
    add(*context, "Resistor", "RF2", {"fb", "GND"}, {{"Resistance", "1000"}});
    add(*context, "LookupTableAmp", "T", {"in", "out", "fb"},
        // Linear from grid point 1 on; the first interval is flat by design.
        {{"VinMin", "-6"}, {"VinMax", "6"}, {"DeltaV", "2"}, {"UseFeedback", "true"}, {"UseInputCurrent", "0"},
         {"Vout", table}});
    context->initialize();
    return context;
}

// The same loop as a linear system, for the expected answer: out = gain·source/(1 + gain/4).
double loopAnswer(double gain, double source = 1.0) { return gain * source / (1.0 + gain / 4.0); }

} // namespace

TEST(SimplifiedNewtonSolver, PropertiesAndCallingOrder) {
    struct Case {
        PropertyMap properties;
        std::string message;
    } cases[] = {
        {{}, "SimplifiedNewtonSolver: RelativeTollerance is not defined."},
        {{{"RelativeTollerance", "0"}}, "SimplifiedNewtonSolver: RelativeTollerance must be greater than 0. relativeTollerance=0"},
        {{{"RelativeTollerance", "1e-3"}}, "SimplifiedNewtonSolver: AbsoluteTollerance is not defined."},
        {{{"RelativeTollerance", "1e-3"}, {"AbsoluteTollerance", "-2"}},
         "SimplifiedNewtonSolver: AbsoluteTollerance must be greater than 0. AbsoluteTollerance=-2"},
        {{{"RelativeTollerance", "1e-3"}, {"AbsoluteTollerance", "1e-3"}},
         "SimplifiedNewtonSolver: MaxIterations is not defined."},
        {{{"RelativeTollerance", "1e-3"}, {"AbsoluteTollerance", "1e-3"}, {"MaxIterations", "0"}},
         "SimplifiedNewtonSolver: MaxIterations must be greater than 0. MaxIterations=0"},
        {{{"RelativeTollerance", "1e-3"}, {"AbsoluteTollerance", "1e-3"}, {"MaxIterations", "1001"}},
         "SimplifiedNewtonSolver: MaxIterations must be less than or equal to 1000. MaxIterations=1001"},
    };
    for (const Case& c : cases) {
        qel::SimplifiedNewtonSolver solver;
        EXPECT_TRUE(throwsExactly<InvalidArgumentException>([&] { solver.setProperties(c.properties); }, c.message));
    }
    qel::SimplifiedNewtonSolver solver;
    Eigen::VectorXd x;
    EXPECT_TRUE(throwsExactly<QELException>([&] { solver.solve(x); }, "SimplifiedNewtonSolver is not initialized."));
    EXPECT_TRUE(throwsExactly<QELException>([&] { solver.init(feedbackLoop(1.0f)); },
                                            "SimplifiedNewtonSolver: Properties must be set before calling init()."));
    EXPECT_TRUE(throwsExactly<qel::OperationNotSupportedException>(
        [&] { solver.setProperty("MaxIterations", 3.0f); }, "Solver: Cannot change the property MaxIterations"));
}

TEST(SimplifiedNewtonSolver, IterationRules) {
    auto context = feedbackLoop(2.0f);
    const Eigen::Index out = context->getNodeIndex("out");
    {
        // A tolerance of 10 V or more is met before any iteration.
        qel::SimplifiedNewtonSolver solver;
        solver.setProperties({{"RelativeTollerance", "1e-6"}, {"AbsoluteTollerance", "10"}, {"MaxIterations", "5"}});
        solver.init(context);
        Eigen::VectorXd x = Eigen::VectorXd::Constant(context->getSize(), 3.0f);
        EXPECT_TRUE(solver.solve(x));
        EXPECT_EQ(x, Eigen::VectorXd::Constant(context->getSize(), 3.0f));
        EXPECT_EQ(solver.getLastIterations(), 0);
    }
    {
        // One iteration: only the exact linear step, and no convergence.
        qel::SimplifiedNewtonSolver solver;
        solver.setProperties(simplifiedNewton("1"));
        solver.init(context);
        Eigen::VectorXd x = Eigen::VectorXd::Zero(context->getSize());
        EXPECT_FALSE(solver.solve(x));
        // The held value at the estimate x = 0, where the input still reads 0.
        EXPECT_FLOAT_EQ(x[out], 0.0f);
        EXPECT_FLOAT_EQ(x[context->getNodeIndex("in")], 1.0f);
    }
    // Converged on a diode-like load (no current below 0 V, 1 mA/V above)
    // fed with 2 V through 1 kΩ: the node settles at 1 V. The secant slopes,
    // starting at 0, take over after the linear step and carry over to the
    // next solve, which starts from the answer.
    auto diode = std::make_shared<qel::MNAContext>();
    add(*diode, "Battery", "V", {"src", "GND"}, {{"Voltage", "2"}});
    add(*diode, "Resistor", "RS", {"src", "in"}, {{"Resistance", "1000"}});
    add(*diode, "LookupTableAmp", "D", {"in", "out"},
        {{"VinMin", "-1"}, {"VinMax", "3"}, {"DeltaV", "0.5"}, {"Vout", "0|0|0|0|0|0|0|0|0"},
         {"Iin", "0|0|0|0.0005|0.001|0.0015|0.002|0.0025|0.003"}});
    diode->initialize();
    qel::SimplifiedNewtonSolver solver;
    solver.setProperties(simplifiedNewton());
    solver.init(diode);
    Eigen::VectorXd x = Eigen::VectorXd::Zero(diode->getSize());
    EXPECT_TRUE(solver.solve(x));
    EXPECT_NEAR(x[diode->getNodeIndex("in")], 1.0, 1e-5);
    EXPECT_TRUE(solver.solve(x));
    EXPECT_LE(solver.getLastIterations(), 2);
    EXPECT_NEAR(x[diode->getNodeIndex("in")], 1.0, 1e-5);
}

TEST(SuccessiveApproximationsSolver, PropertiesAndCallingOrder) {
    const char* keys[] = {"RelativeTollerance", "AbsoluteTollerance", "InitialRelaxation", "MinRelaxation",
                          "MaxRelaxation",      "Growth",             "Reduction",         "MaxIterations"};
    for (size_t missing = 0; missing < std::size(keys); ++missing) {
        PropertyMap properties = successiveApproximations();
        properties.erase(keys[missing]);
        qel::SuccessiveApproximationsSolver solver;
        EXPECT_TRUE(throwsExactly<InvalidArgumentException>(
            [&] { solver.setProperties(properties); },
            std::string("SuccessiveApproximations: ") + keys[missing] + " is not defined."));
        properties = successiveApproximations();
        properties[keys[missing]] = "0";
        const std::string shownAs = missing == 0 ? "relativeTollerance" : keys[missing];
        EXPECT_TRUE(throwsExactly<InvalidArgumentException>(
            [&] { solver.setProperties(properties); },
            std::string("SuccessiveApproximations: ") + keys[missing] + " must be greater than 0. " + shownAs + "=0"));
    }
    // Properties written for another solver: every missing relaxation
    // property named at once.
    const struct {
        std::vector<const char*> removed;
        const char* message;
    } groups[] = {
        {{"InitialRelaxation", "MinRelaxation", "MaxRelaxation", "Growth", "Reduction"},
         "SuccessiveApproximations: InitialRelaxation, MinRelaxation, MaxRelaxation, Growth and Reduction are not "
         "defined."},
        {{"MinRelaxation", "Reduction"}, "SuccessiveApproximations: MinRelaxation and Reduction are not defined."},
    };
    for (const auto& group : groups) {
        PropertyMap properties = successiveApproximations();
        for (const char* key : group.removed) properties.erase(key);
        qel::SuccessiveApproximationsSolver solver;
        EXPECT_TRUE(throwsExactly<InvalidArgumentException>([&] { solver.setProperties(properties); }, group.message));
    }
    qel::SuccessiveApproximationsSolver solver;
    PropertyMap properties = successiveApproximations();
    properties["MaxRelaxation"] = "3.5";
    solver.setProperties(properties);
    EXPECT_EQ(solver.getMaxRelaxation(), 2.0f);
    properties = successiveApproximations();
    properties["MaxIterations"] = "1001";
    EXPECT_TRUE(throwsExactly<InvalidArgumentException>(
        [&] { solver.setProperties(properties); },
        "SuccessiveApproximations: MaxIterations must be less than or equal to 1000. MaxIterations=1001"));
    // Bounds the wrong way round, also once MaxRelaxation is held at 2.
    for (const auto& [minimum, maximum, shown] :
         {std::tuple{"0.9", "0.5", "MinRelaxation=0.9, MaxRelaxation=0.5"},
          std::tuple{"3", "5", "MinRelaxation=3, MaxRelaxation=2"}}) {
        properties = successiveApproximations();
        properties["MinRelaxation"] = minimum;
        properties["MaxRelaxation"] = maximum;
        EXPECT_TRUE(throwsExactly<InvalidArgumentException>(
            [&] { solver.setProperties(properties); },
            std::string("SuccessiveApproximations: MinRelaxation must not be greater than MaxRelaxation. ") + shown));
    }

    qel::SuccessiveApproximationsSolver fresh;
    Eigen::VectorXd x;
    EXPECT_TRUE(throwsExactly<QELException>([&] { fresh.solve(x); }, "SuccessiveApproximationsSolver is not initialized"));
    EXPECT_TRUE(
        throwsExactly<QELException>([&] { fresh.init(feedbackLoop(1.0f)); },
                                    "SuccessiveApproximationsSolver: Properties must be set before calling init()."));
    EXPECT_TRUE(throwsExactly<qel::OperationNotSupportedException>([&] { fresh.setProperty("Growth", 3.0f); },
                                                                   "Solver: Cannot change the property Growth"));
}

TEST(SuccessiveApproximationsSolver, RelaxationAdapts) {
    struct Case {
        const char* label;
        float gain;            // below 4 the plain iteration contracts, above it swings wider
        const char* reduction; // Growth 1.5, InitialRelaxation 0.5, MinRelaxation 0.2, MaxRelaxation 1.2
        const char* growth;
        float second;          // the factor of the second iteration
    } cases[] = {
        {"error grows: reduced", 8.0f, "0.5", "1.5", 0.25f},
        {"error grows: not below the minimum", 8.0f, "0.1", "1.5", 0.2f},
        {"error shrinks: grown", 1.0f, "0.5", "1.5", 0.75f},
        {"error shrinks: not above the maximum", 1.0f, "0.5", "5", 1.2f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto context = feedbackLoop(c.gain);
        PropertyMap properties = successiveApproximations("2");
        properties["Reduction"] = c.reduction;
        properties["Growth"] = c.growth;
        qel::SuccessiveApproximationsSolver solver;
        solver.setProperties(properties);
        solver.init(context);
        Eigen::VectorXd x = Eigen::VectorXd::Zero(context->getSize());
        EXPECT_FALSE(solver.solve(x));
        EXPECT_EQ(solver.getLastIterations(), 2);
        EXPECT_FLOAT_EQ(solver.getLastRelaxation(), c.second);
    }
    // One iteration is one unrelaxed step: out = gain·(in - out/4) at the estimate.
    auto context = feedbackLoop(2.0f);
    qel::SuccessiveApproximationsSolver solver;
    solver.setProperties(successiveApproximations("1"));
    solver.init(context);
    Eigen::VectorXd x = Eigen::VectorXd::Zero(context->getSize());
    x[context->getNodeIndex("in")] = 1.0f;
    EXPECT_FALSE(solver.solve(x));
    EXPECT_FLOAT_EQ(x[context->getNodeIndex("out")], 2.0f);
    // Enough iterations: converged, also where the plain iteration would diverge.
    for (float gain : {2.0f, 8.0f}) {
        auto loop = feedbackLoop(gain);
        qel::SuccessiveApproximationsSolver converging;
        converging.setProperties(successiveApproximations("200"));
        converging.init(loop);
        x = Eigen::VectorXd::Zero(loop->getSize());
        EXPECT_TRUE(converging.solve(x)) << gain;
        EXPECT_NEAR(x[loop->getNodeIndex("out")], loopAnswer(gain), 1e-4) << gain;
    }
}

TEST(NonlinearSolvers, SingularMatrixSolvedAsFarAsItsPivotsReach) {
    // In DC analysis the capacitor is open: nodes c and d float, and the
    // matrix is singular. The determined nodes still come out right and the
    // floating ones at 0.
    for (const char* kind : {"SimplifiedNewton", "SuccessiveApproximations"}) {
        auto context = std::make_shared<qel::MNAContext>();
        add(*context, "Battery", "V", {"a", "GND"}, {{"Voltage", "3"}});
        add(*context, "Resistor", "R1", {"a", "b"}, {{"Resistance", "1000"}});
        add(*context, "Resistor", "R2", {"b", "GND"}, {{"Resistance", "2000"}});
        add(*context, "Capacitor", "C", {"c", "d"}, {{"Capacitance", "1e-6"}});
        context->setAnalysis(qel::analysis_type::DC);
        context->initialize();
        auto solver = qel::createSolver(kind);
        solver->setProperties(kind == std::string("SimplifiedNewton") ? simplifiedNewton() : successiveApproximations());
        solver->init(context);
        Eigen::VectorXd x = Eigen::VectorXd::Zero(context->getSize());
        solver->solve(x);
        EXPECT_NEAR(x[context->getNodeIndex("b")], 2.0f, 1e-5) << kind;
        EXPECT_EQ(x[context->getNodeIndex("c")], 0.0f) << kind;
        EXPECT_EQ(x[context->getNodeIndex("d")], 0.0f) << kind;
    }
}

namespace {

struct StageRun {
    std::vector<std::vector<double>> outputs; // out, p, k, g
    double meanIterations = 0;
    int mostIterations = 0;
};

int lastIterations(qel::Solver* solver) {
    if (auto* s = dynamic_cast<qel::NewtonSolver*>(solver)) return s->getLastIterations();
    if (auto* s = dynamic_cast<qel::SimplifiedNewtonSolver*>(solver)) return s->getLastIterations();
    return dynamic_cast<qel::SuccessiveApproximationsSolver*>(solver)->getLastIterations();
}

StageRun runStage(const std::string& description, const std::vector<float>& input) {
    auto driver = qel::Driver::create();
    std::istringstream stream(description);
    driver->init(stream);
    driver->setMaxBlockSize(1);
    driver->setSamplingRate(48000.0f);
    auto circuit = std::dynamic_pointer_cast<qel::Circuit>(driver->getGraph("Stage"));
    qel::Solver* solver = circuit->getAnalysis()->solver.get();
    StageRun run;
    run.outputs.resize(4);
    long total = 0;
    for (size_t n = 0; n < input.size(); ++n) {
        driver->process({input.data() + n}, 1);
        for (size_t o = 0; o < 4; ++o) run.outputs[o].push_back((*driver->getOutputs())[o][0]);
        total += lastIterations(solver);
        run.mostIterations = std::max(run.mostIterations, lastIterations(solver));
    }
    run.meanIterations = static_cast<double>(total) / static_cast<double>(input.size());
    return run;
}

// 40 ms of a 1 kHz sine at 0.5 V, from the grid's quiet region into the
// stage's curved one.
std::vector<float> stageInput() {
    std::vector<float> input(1920);
    for (size_t n = 0; n < input.size(); ++n)
        input[n] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 1000.0 * n / 48000.0));
    return input;
}

// The largest deviation of each output from the reference after the first
// 5 ms, relative to that output's largest magnitude.
std::vector<double> deviations(const StageRun& reference, const StageRun& other) {
    std::vector<double> relative;
    for (size_t o = 0; o < 4; ++o) {
        double scale = 0, worst = 0;
        for (double v : reference.outputs[o]) scale = std::max(scale, std::fabs(v));
        for (size_t n = 240; n < reference.outputs[o].size(); ++n)
            worst = std::max(worst, std::fabs(other.outputs[o][n] - reference.outputs[o][n]));
        relative.push_back(worst / scale);
    }
    return relative;
}

// Iteration counts and deviations, for the record of a run.
void report(const char* name, const StageRun& run, const std::vector<double>& relative) {
    std::cout << name << ": iterations per sample mean " << run.meanIterations << ", most " << run.mostIterations
              << "; relative deviation from Newton per output:";
    for (double r : relative) std::cout << " " << r;
    std::cout << "\n";
}

// One stage under each of the three solvers (stage gives its description for
// a solver): successive approximations must stay within tolerance of Newton
// on every output; the record shows all three. Returns the simplified
// Newton run.
StageRun compareSolvers(const std::function<std::string(const std::string&)>& stage,
                        const std::vector<std::string>& names, double tolerance, const std::string& title,
                        bool tight = false) {
    const std::vector<float> input = stageInput();
    const StageRun newton = runStage(stage(tight ? solverstages::tightNewton : solverstages::newton), input);
    const StageRun successive = runStage(
        stage(tight ? solverstages::tightSuccessiveApproximations : solverstages::successiveApproximations), input);
    const StageRun simplified =
        runStage(stage(tight ? solverstages::tightSimplifiedNewton : solverstages::simplifiedNewton), input);
    const std::vector<double> relative = deviations(newton, successive);
    for (size_t o = 0; o < 4; ++o) EXPECT_LE(relative[o], tolerance) << title << ": " << names[o];
    std::cout << title << "\n";
    report("NewtonRaphson", newton, {0, 0, 0, 0});
    report("SuccessiveApproximations", successive, relative);
    report("SimplifiedNewton", simplified, deviations(newton, simplified));
    return simplified;
}

} // namespace

// The simplified Newton solver runs alongside for the record only: its
// per-unknown secant slope is 0 for an unknown that did not move in the
// previous iteration (the linear rows after the exact linear step), which
// then keeps its value for the rest of the solve while the step-size test
// reports convergence. On these stages it settles percents away from the
// solution (and drifts by volts with the output network).
TEST(NonlinearSolvers, AgreeOnTheTriodeStage) {
    const std::vector<std::string> names = {"out", "p", "k", "g"};
    // The stage driving its plate output: successive approximations agree
    // with Newton within 1e-4.
    compareSolvers([](const std::string& solver) { return solverstages::triodeStage(solver, true); }, names, 1e-4,
                   "12AX7 stage, plate output");
    // With the output coupling network the inverse carries the output
    // capacitor's companion currents (about 2 A) through a 1 MΩ load: the
    // product with A⁻¹ sums terms near 2·10^5 V, whose single-precision
    // resolution (1/64 V) is the floor of the successive-approximations
    // solution at the output and, through the capacitor, at the plate.
    const StageRun simplified =
        compareSolvers([](const std::string& solver) { return solverstages::triodeStage(solver, false); }, names,
                       5e-2, "12AX7 stage with its output network");
    for (const auto& output : simplified.outputs)
        for (double v : output) ASSERT_TRUE(std::isfinite(v));
}

// With tolerances of a millionth the double-precision system lets successive
// approximations meet Newton closely with the output network too.
TEST(NonlinearSolvers, AgreeOnTheTriodeStageWithTightTolerances) {
    const std::vector<std::string> names = {"out", "p", "k", "g"};
    compareSolvers([](const std::string& solver) { return solverstages::triodeStage(solver, true); }, names, 1e-5,
                   "12AX7 stage, plate output, tolerances 1e-6", true);
    compareSolvers([](const std::string& solver) { return solverstages::triodeStage(solver, false); }, names, 1e-4,
                   "12AX7 stage with its output network, tolerances 1e-6", true);
}

TEST(NonlinearSolvers, OnThePentodeStage) {
    // Each solver stops within 10 mV of its fixed point: together about 2·10^-4 of the plate's swing.
    compareSolvers([](const std::string& solver) { return pentodestage::description(solver); },
                   {"p", "s", "k", "g"}, 5e-4, "JJEL34 stage (outputs p, s, k, g)");
}

TEST(NonlinearSolvers, SolveWithoutAllocating) {
    for (const std::string& solverXml : {solverstages::simplifiedNewton, solverstages::successiveApproximations}) {
        auto driver = qel::Driver::create();
        std::istringstream stream(solverstages::triodeStage(solverXml, false));
        driver->init(stream);
        driver->setMaxBlockSize(480);
        driver->setSamplingRate(48000.0f);
        const std::vector<float> x = stageInput();
        driver->process({x.data()}, 480);
        std::vector<const float*> inputs(1);
        EXPECT_TRUE(runsInRealTime([&] {
            for (size_t at : {480, 960}) {
                inputs[0] = x.data() + at;
                driver->process(inputs, 480);
            }
        })) << solverXml;
    }
}

namespace {

// A solver whose check of the circuit's equations the tests ask directly.
class EquationChecker : public qel::SuccessiveApproximationsSolver {
public:
    using Solver::equationsMet;
};

} // namespace

// A 300 V battery drives 1 kΩ through a wire, and beside it a 1 MΩ / 1 MΩ
// divider, its middle node m set off from 150 V. Each equation's rounding
// is judged against its own terms: the wire's terms (3·10^8 A through a
// micro-ohm) hide no error of the divider's, which is reported at m as far
// beyond what the check allows (twice RelativeTollerance·|m| +
// AbsoluteTollerance, both a millionth) as it lies.
TEST(EquationCheck, RoundingIsJudgedPerEquation) {
    const struct {
        const char* wire;
        double wireOhms;
        double off; // volts at m
    } cases[] = {
        {"1e-6", 1e-6, 1.0}, {"1e-6", 1e-6, 1e-3}, {"1e-6", 1e-6, 0.0},
        {"1", 1.0, 1.0},     {"1", 1.0, 1e-3},     {"1", 1.0, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("wire ") + c.wire + " Ohm, m off by " + std::to_string(c.off) + " V");
        auto context = std::make_shared<qel::MNAContext>();
        add(*context, "Battery", "VS", {"sup", "GND"}, {{"Voltage", "300"}});
        add(*context, "Resistor", "RW", {"sup", "w"}, {{"Resistance", c.wire}});
        add(*context, "Resistor", "RL", {"w", "GND"}, {{"Resistance", "1000"}});
        add(*context, "Resistor", "RA", {"sup", "m"}, {{"Resistance", "1e6"}});
        add(*context, "Resistor", "RB", {"m", "GND"}, {{"Resistance", "1e6"}});
        context->initialize();
        EquationChecker checker;
        checker.setProperties(successiveApproximations());
        checker.init(context);
        const Eigen::Index m = context->getNodeIndex("m");
        Eigen::VectorXd x = Eigen::VectorXd::Zero(context->getSize());
        x[context->getNodeIndex("sup")] = 300.0;
        x[context->getNodeIndex("w")] = 300.0 * 1000.0 / (1000.0 + c.wireOhms);
        x[m] = 150.0 + c.off;
        const bool met = checker.equationsMet(x, context->getLinearMatrix());
        const qel::Solver::ErrorLeft left = checker.errorLeftAt(x);
        if (c.off == 0.0) {
            EXPECT_TRUE(met);
            EXPECT_LE(left.error, 1e-6);
            continue;
        }
        EXPECT_FALSE(met);
        EXPECT_EQ(left.unknown, m);
        // Beyond twice its tolerance, as the absolute tolerance measures it.
        EXPECT_NEAR(left.error, c.off - 2.0 * (1e-6 * (150.0 + c.off) + 1e-6) + 1e-6, 1e-6 * c.off);
    }
}

namespace {

// A stage that successive approximations run, with the ngspice netlist of
// its operating point.
struct FalseAlarmStage {
    const char* label;
    std::string elements;  // ours, from the input source VIN at node "in" on
    std::string netlist;   // ngspice's, after the input source "in"
    bool fromRest;         // InitialCondition Zero, else the operating point by Newton
    double drive;          // volts of a 1 kHz sine, 0 for silence
    size_t samples;
    double fromNewton;     // how far the plate may lie from Newton's, relative
};

std::string stageXml(const FalseAlarmStage& stage, const std::string& solverXml) {
    using namespace circuittest;
    const std::string analysis =
        stage.fromRest ? "<Analysis Type=\"AC\"><InitialCondition Type=\"Zero\"/>" + solverXml + "</Analysis>"
                       : "<Analysis Type=\"AC\"><InitialCondition Type=\"OperatingPoint\">" +
                             triodestage::newtonSolver("1e-6", "1e-6", 200, false) + "</InitialCondition>" +
                             solverXml + "</Analysis>";
    return systemXml(circuitGraph("Stage", systemInputs(1) + stage.elements + outputs({"p"}) + analysis));
}

// The plate of the stage's operating point by ngspice.
double spiceOperatingPlate(const FalseAlarmStage& stage) {
    const ngspice::Result result = ngspice::run("stage\n" + triodestage::spiceModels() + "VIN in 0 DC 0\n" +
                                                stage.netlist + ".control\nop\nprint v(p)\n.endc\n.end\n");
    EXPECT_TRUE(result.ran) << result.log;
    return result.printed.count("v(p)") ? result.printed.at("v(p)") : 0.0;
}

} // namespace

// Successive approximations stop on a small step; their equations are then
// met but for their rounding (the 1 µΩ wire's terms of 10^8 A, which the
// Newton correction carries to the plate through 100 kΩ) and within twice
// their tolerances (the grid-leak-biased plate, where the iteration's
// steps shrink slowly, a few percent beyond its step). Under a hundredth
// of the samples of these stages counts unconverged; the plate follows Newton's within what the tolerances and
// rounding leave, and where the stage rests, it rests at ngspice's
// operating point.
TEST(NonlinearSolvers, SuccessiveApproximationsRaiseNoFalseAlarms) {
    if (!ngspice::available()) GTEST_FAIL() << "ngspice is not installed (scripts/setup installs it)";
    using circuittest::element;
    const std::string triode = "BA a k I = ia(V(g,k), V(a,k))\nBG g k I = ig(V(g,k))\n";
    const std::string source = element("VoltageInputSource", "VIN", {"in", "GND"}, "InputNumber=\"0\"");
    // The wire's rounding leaves the plate only to about a millivolt, in
    // Newton's solution as in this one.
    const FalseAlarmStage stages[] = {
        {"1 uOhm plate wire into 100 nF and 1 GOhm",
         source + element("Battery", "VS", {"sup", "GND"}, "Voltage=\"300\"") +
             triodestage::wiredElements("1e-6", "1e6") +
             element("Capacitor", "COUT", {"p", "out"}, "Capacitance=\"100e-9\"") +
             element("Resistor", "RL", {"out", "GND"}, "Resistance=\"1e9\""),
         "VS sup 0 DC 300\nCIN in g 22n\nRG g 0 1Meg\nRP sup p 100k\nRW p a 1u\nRK k 0 1.5k\n" + triode +
             "COUT p out 100n\nRL out 0 1G\n",
         false, 0.5, 4800, 5e-5},
        {"grid-leak bias: 10 MOhm, cathode grounded",
         source + element("Capacitor", "CIN", {"in", "g"}, "Capacitance=\"22e-9\"") +
             element("Resistor", "RG", {"g", "GND"}, "Resistance=\"10e6\"") +
             element("Battery", "VS", {"sup", "GND"}, "Voltage=\"300\"") +
             element("Resistor", "RP", {"sup", "p"}, "Resistance=\"100e3\"") +
             element("Triode", "V1", {"p", "g", "GND"}, "Type=\"12AX7\" DoNotInterpolate=\"true\""),
         "CIN in g 22n\nRG g 0 10Meg\nVS sup 0 DC 300\nRP sup p 100k\nBA p 0 I = ia(V(g), V(p))\n"
         "BG g 0 I = ig(V(g))\n",
         false, 1.0, 4800, 1e-5},
        {"the unbypassed stage from rest, in silence", triodestage::elements(false, true),
         "CIN in g 22n\nRG g 0 1Meg\nVS sup 0 DC 300\nRP sup p 100k\nRK k 0 1.5k\n"
         "BA p k I = ia(V(g,k), V(p,k))\nBG g k I = ig(V(g,k))\nCOUT p out 100n\nRL out 0 1Meg\n",
         true, 0.0, 48000, 1e-5},
    };
    for (const FalseAlarmStage& stage : stages) {
        SCOPED_TRACE(stage.label);
        std::vector<float> input(stage.samples);
        for (size_t n = 0; n < input.size(); ++n)
            input[n] = static_cast<float>(stage.drive * std::sin(2.0 * std::numbers::pi * static_cast<double>(n) / 48.0));
        auto successive = circuittest::ready(
            circuittest::readCircuit(stageXml(stage, solverstages::tightSuccessiveApproximations)), 4800);
        auto newton = circuittest::ready(circuittest::readCircuit(stageXml(stage, solverstages::tightNewton)), 4800);
        double worst = 0;
        float last = 0;
        for (size_t at = 0; at < input.size(); at += 4800) {
            const std::vector<float> block(input.begin() + static_cast<std::ptrdiff_t>(at),
                                           input.begin() + static_cast<std::ptrdiff_t>(at + 4800));
            const std::vector<float> ours = circuittest::run(*successive, block);
            const std::vector<float> reference = circuittest::run(*newton, block);
            for (size_t n = 0; n < ours.size(); ++n)
                worst = std::max(worst, std::fabs(static_cast<double>(ours[n]) - reference[n]) / std::fabs(reference[n]));
            last = ours.back();
        }
        // Each unknown is judged against its own tolerance: the few samples
        // of the stage from rest whose cathode lies between two and four
        // tolerances from Newton's are counted, and rightly.
        EXPECT_LT(successive->getUnconvergedSamples(), input.size() / 100);
        EXPECT_EQ(successive->getDroppedSamples(), 0u);
        EXPECT_LE(worst, stage.fromNewton);
        if (stage.drive == 0.0) {
            EXPECT_NEAR(last, spiceOperatingPlate(stage), 1e-4 * last);
        }
    }
}
