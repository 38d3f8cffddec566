// The ideal amplifiers and the op-amp: what they hold, solved stages against
// their textbook gains, and the refusals a description author sees.

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/circuit/Analysis.h"
#include "engine/circuit/IdealAmplifier.h"
#include "engine/circuit/IdealDifferentialAmplifier.h"
#include "engine/circuit/LinearSolver.h"
#include "engine/circuit/NewtonSolver.h"
#include "engine/circuit/OpAmp.h"
#include "engine/core/InvalidArgumentException.h"
#include "engine/core/OperationNotSupportedException.h"
#include "tests/engine/ExceptionTestSupport.h"
#include "tests/engine/circuit/CircuitTestSupport.h"

namespace {

using circuittest::add;
using circuittest::Nodes;
using enginetest::throwsExactly;
using qel::InvalidArgumentException;

// Solves an initialised context from zero with Newton.
Eigen::VectorXd solveNewton(const std::shared_ptr<qel::MNAContext>& context) {
    // Builds a Newton solver with 1e-7 tolerances and at most 20 iterations and solves from an
    // all-zero vector of the context's size. The caller must already have called initialize on the
    // context. The EXPECT_TRUE records a failed solve but still returns x, so the caller's value
    // checks also run and show how far off the result is.
    qel::NewtonSolver solver;
    solver.setProperties({{"RelativeTollerance", "1e-7"}, {"AbsoluteTollerance", "1e-7"}, {"MaxIterations", "20"}});
    solver.init(context);
    Eigen::VectorXd x = Eigen::VectorXd::Zero(context->getSize());
    EXPECT_TRUE(solver.solve(x));
    return x;
}

} // namespace

// Each case lists the op-amp nodes as first input, output, second input. The swapped case gives
// the same gain, so which input is which does not change the solved stage. "0" stands for ground
// just as "GND" does. With R1 = 1 kΩ and R2 = 4.7 kΩ, the inverting gain is -4.7 and the
// non-inverting gain is 5.7.
TEST(OpAmp, InvertingAndNonInvertingStagesHaveTheirIdealGains) {
    const double r1 = 1000.0, r2 = 4700.0;
    struct Case {
        const char* label;
        Nodes opAmp; // first input, output, second input
        double gain;
    } cases[] = {
        {"inverting", {"GND", "out", "minus"}, -r2 / r1},
        {"inverting, inputs swapped", {"minus", "out", "0"}, -r2 / r1},
        {"non-inverting", {"in", "out", "minus"}, 1.0 + r2 / r1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Every case runs at a positive and a negative input, so a sign error in the stamp cannot
        // pass.
        for (float vin : {1.0f, -0.37f}) {
            auto context = std::make_shared<qel::MNAContext>();
            add(*context, "Battery", "V", {"src", "GND"}, {{"Voltage", std::to_string(vin)}});
            // Inverting: the source drives R1; non-inverting: R1 goes to ground
            // and the source drives the input directly.
            const bool inverting = c.gain < 0;
            add(*context, "Resistor", "R1", {inverting ? "src" : "GND", "minus"}, {{"Resistance", "1000"}});
            add(*context, "Resistor", "R2", {"minus", "out"}, {{"Resistance", "4700"}});
            add(*context, "Resistor", "RL", {"out", "GND"}, {{"Resistance", "10000"}});
            // The 50 kΩ series resistor sits between the source and the non-inverting input. It
            // only proves that no input current flows: with none, "in" stays at the source
            // voltage.
            if (!inverting) add(*context, "Resistor", "RS", {"src", "in"}, {{"Resistance", "50000"}});
            add(*context, "OpAmp", "U1", c.opAmp);
            context->initialize();
            qel::LinearSolver solver;
            solver.init(context);
            Eigen::VectorXd x = Eigen::VectorXd::Zero(context->getSize());
            // A single linear solve from zero. Its return value is not checked, and only the node
            // voltages below are.
            solver.solve(x);
            const double vout = x[context->getNodeIndex("out")];
            // The expected input goes through the same std::to_string and std::stof round trip as
            // the battery's "Voltage" text. For example, -0.37f becomes "-0.370000" and then back
            // to the float the battery was given.
            const double vin1 = std::stof(std::to_string(vin));
            // The tolerance is relative to the expected output. For vin = 1 in the inverting case
            // that is -4.7 ± 4.7e-6, and in the non-inverting case it is 5.7 ± 5.7e-6.
            EXPECT_NEAR(vout, c.gain * vin1, 1e-6 * std::fabs(c.gain * vin1));
            // No current into the inputs: the whole input current flows through
            // R2, and nothing drops across the non-inverting input's series resistor.
            if (!inverting) {
                EXPECT_NEAR(x[context->getNodeIndex("in")], vin1, 1e-6);
            }
        }
    }
}

// The expected stamps are as follows. The amplifier with gain 2 gets +1 at (o, ja) and nothing at
// (i, ja); its branch row holds +1 at o and -2 at i. The differential amplifier with gain 4 gets
// +1 at d, and its row holds -4 at p and +4 at n.
TEST(IdealAmplifiers, StampedAsVoltageControlledSources) {
    qel::MNAContext context;
    auto* amp = add<qel::IdealAmplifier>(context, "IdealAmplifier", "A", {"i", "o"}, {{"Gain", "2"}});
    auto* diff = add<qel::IdealDifferentialAmplifier>(context, "IdealDifferentialAmplifier", "D", {"p", "n", "d"},
                                                      {{"Gain", "4"}});
    context.initialize();
    // One current unknown each, entering the output node's equation, and
    // the branch row v(output) - Gain·(inputs) = 0; nothing else.
    for (qel::Component* c : {static_cast<qel::Component*>(amp), static_cast<qel::Component*>(diff)}) {
        EXPECT_EQ(c->getNumberOfCurrents(), 1);
        EXPECT_FALSE(c->hasRhs());
        EXPECT_FALSE(c->fixesNodeVoltage());
        EXPECT_EQ(c->getConductances(), nullptr);
    }
    EXPECT_EQ(context.getNumberOfFixedNodes(), 0);
    // The lambda re-reads the linear matrix on each call, so the checks after a gain change see
    // the new stamps and not a stale copy.
    const auto matrix = [&context] { return context.getLinearMatrix(); };
    const int32_t i = context.getNodeIndex("i"), o = context.getNodeIndex("o");
    const int32_t p = context.getNodeIndex("p"), n = context.getNodeIndex("n"), d = context.getNodeIndex("d");
    const int32_t ja = context.getCurrentIndex("A"), jd = context.getCurrentIndex("D");
    Eigen::MatrixXd a = matrix();
    EXPECT_EQ(a(o, ja), 1.0);
    EXPECT_EQ(a(i, ja), 0.0);
    EXPECT_EQ(a(ja, o), 1.0);
    EXPECT_EQ(a(ja, i), -2.0);
    EXPECT_EQ(a(d, jd), 1.0);
    EXPECT_EQ(a(jd, d), 1.0);
    EXPECT_EQ(a(jd, p), -4.0);
    EXPECT_EQ(a(jd, n), 4.0);
    // A gain change reaches the matrix and tells the circuit to take it up.
    context.setMatrixChanged(false);
    // The float overload. The branch row holds the negated gain, so a gain of -3 shows up as +3 at
    // (ja, i).
    amp->propertyChanged("Gain", -3.0f);
    EXPECT_TRUE(context.isMatrixChanged());
    EXPECT_EQ(matrix()(ja, i), 3.0);
    context.setMatrixChanged(false);
    // The string-map overload takes the same path. A gain of 0.5 becomes -0.5 at p and +0.5 at n.
    diff->propertiesChanged({{"Gain", "0.5"}});
    EXPECT_TRUE(context.isMatrixChanged());
    a = matrix();
    EXPECT_EQ(a(jd, p), -0.5);
    EXPECT_EQ(a(jd, n), 0.5);
    // A refused change leaves the gain.
    EXPECT_THROW(amp->propertyChanged("Gain", std::numeric_limits<float>::infinity()), InvalidArgumentException);
    EXPECT_EQ(amp->getGain(), -3.0);
}

// Amplifiers inside and outside a feedback loop, run by every solver from
// a description: each sample is solved within itself (no lag), the loop
// included. R 1 kΩ from in to a, the amplifier from a to b, R 10 Ω from b
// back to a: with b = G·(a - c), KCL at a gives
// (in - a)/1000 + (G·(a - c) - a)/10 = 0, so a = (in/1000 - G·c/10) / (1/1000 + (1 - G)/10);
// for G = -10 and c = 0 that is in/1101.
TEST(IdealAmplifiers, EverySolverSolvesTheSampleInALoopAndOutsideIt) {
    using circuittest::element;
    // With G = -10 and input 1, the loop case gives a = 1/1101 ≈ 9.08e-4 and b = -10/1101. The
    // differential case, with its reference c = 0.5 V, gives a = (0.001 + 0.5)/1.101 ≈ 0.4550 and
    // b = -10·(a - 0.5) ≈ 0.4496. The open case divides by two through R1 and RA, so a = in/2 and
    // b = -5·in. RL does not change b because the amplifier output is ideal.
    const double gain = -10.0, reference = 0.5;
    const std::string common = circuittest::systemInputs(1) +
                               element("VoltageInputSource", "VIN", {"in", "GND"}, "InputNumber=\"0\"") +
                               element("Resistor", "R1", {"in", "a"}, "Resistance=\"1000\"");
    const std::string feedback = element("Resistor", "R2", {"b", "a"}, "Resistance=\"10\"");
    const std::string load = element("Resistor", "RL", {"b", "GND"}, "Resistance=\"100\"") +
                             element("Resistor", "RA", {"a", "GND"}, "Resistance=\"1000\"");
    struct Case {
        const char* label;
        std::string elements;
        // a and b from the input sample.
        std::function<double(double)> a;
        std::function<double(double)> b;
    } cases[] = {
        {"amplifier in a loop", common + element("IdealAmplifier", "X", {"a", "b"}, "Gain=\"-10\"") + feedback,
         [=](double in) { return (in / 1000.0) / (1.0 / 1000.0 + (1.0 - gain) / 10.0); },
         [=](double in) { return gain * (in / 1000.0) / (1.0 / 1000.0 + (1.0 - gain) / 10.0); }},
        {"differential amplifier in a loop",
         common + element("Battery", "VC", {"c", "GND"}, "Voltage=\"0.5\"") +
             element("IdealDifferentialAmplifier", "X", {"a", "c", "b"}, "Gain=\"-10\"") + feedback,
         [=](double in) { return (in / 1000.0 - gain * reference / 10.0) / (1.0 / 1000.0 + (1.0 - gain) / 10.0); },
         [=](double in) {
             const double a = (in / 1000.0 - gain * reference / 10.0) / (1.0 / 1000.0 + (1.0 - gain) / 10.0);
             return gain * (a - reference);
         }},
        // A divider into the amplifier, a load on its output.
        {"amplifier outside a loop", common + element("IdealAmplifier", "X", {"a", "b"}, "Gain=\"-10\"") + load,
         [](double in) { return in / 2.0; }, [=](double in) { return gain * in / 2.0; }},
    };
    // There are four solver descriptions, all given 1e-9 tolerances and 20 iterations. The
    // successive-approximation one also carries its relaxation settings.
    const std::string solvers[] = {
        "<Solver Type=\"Linear\"/>",
        "<Solver Type=\"NewtonRaphson\"><Properties RelativeTollerance=\"1e-9\" AbsoluteTollerance=\"1e-9\" "
        "MaxIterations=\"20\"/></Solver>",
        "<Solver Type=\"SimplifiedNewton\"><Properties RelativeTollerance=\"1e-9\" AbsoluteTollerance=\"1e-9\" "
        "MaxIterations=\"20\"/></Solver>",
        "<Solver Type=\"SuccessiveApproximations\"><Properties RelativeTollerance=\"1e-9\" "
        "AbsoluteTollerance=\"1e-9\" InitialRelaxation=\"0.5\" MinRelaxation=\"0.05\" MaxRelaxation=\"1\" "
        "Growth=\"1.2\" Reduction=\"0.5\" MaxIterations=\"20\"/></Solver>",
    };
    // The samples include zero and negative values. Each one is checked on its own row, so a
    // solver that carried state from one sample into the next would be caught.
    const std::vector<float> input = {1.0f, -0.5f, 0.25f, 2.0f, 0.0f, -1.0f};
    for (const Case& c : cases) {
        for (const std::string& solver : solvers) {
            SCOPED_TRACE(std::string(c.label) + ", " + solver);
            const std::string body = c.elements + circuittest::outputs({"a", "b"}) +
                                     "<Analysis Type=\"AC\"><InitialCondition Type=\"Zero\"/>" + solver +
                                     "</Analysis>";
            auto circuit = circuittest::ready(circuittest::readCircuit(circuittest::systemXml(
                circuittest::circuitGraph("G", body), circuittest::systemOutputs("G", {"a", "b"}))));
            circuittest::run(*circuit, input);
            for (size_t n = 0; n < input.size(); ++n) {
                // The tolerance is 1e-6·(1 + |expected|). It acts as an absolute bound near zero,
                // as for the 0.0 sample, and as a relative bound for large values.
                EXPECT_NEAR(circuit->getResult(0)[n], c.a(input[n]), 1e-6 * (1.0 + std::fabs(c.a(input[n])))) << n;
                EXPECT_NEAR(circuit->getResult(1)[n], c.b(input[n]), 1e-6 * (1.0 + std::fabs(c.b(input[n])))) << n;
            }
            EXPECT_EQ(circuit->getDroppedSamples(), 0u);
            // Linear, Newton solves it in one step (and one to see it converged).
            if (auto* newton = dynamic_cast<qel::NewtonSolver*>(circuit->getAnalysis()->solver.get())) {
                EXPECT_LE(newton->getLastIterations(), 2);
            }
        }
    }
}

// The divider gives in = 1.2·1000/3000 = 0.4 V, and the amplifier gives out = 2.5·0.4 = 1.0 V. The
// differential amplifier, with inputs in and out, gives diff = -2·(0.4 - 1.0) = 1.2 V. The loads
// RL and RD do not change the ideal outputs.
TEST(IdealAmplifiers, SolvedStages) {
    // 1.2 V divided by 3 into the amplifier (no input current), times 2.5 out.
    auto context = std::make_shared<qel::MNAContext>();
    add(*context, "Battery", "V", {"src", "GND"}, {{"Voltage", "1.2"}});
    add(*context, "Resistor", "RA", {"src", "in"}, {{"Resistance", "2000"}});
    add(*context, "Resistor", "RB", {"in", "GND"}, {{"Resistance", "1000"}});
    add(*context, "IdealAmplifier", "A", {"in", "out"}, {{"Gain", "2.5"}});
    add(*context, "Resistor", "RL", {"out", "GND"}, {{"Resistance", "100"}});
    // The difference of the divider and the amplified node, times -2.
    add(*context, "IdealDifferentialAmplifier", "D", {"in", "out", "diff"}, {{"Gain", "-2"}});
    add(*context, "Resistor", "RD", {"diff", "GND"}, {{"Resistance", "100"}});
    context->initialize();
    Eigen::VectorXd x = solveNewton(context);
    EXPECT_NEAR(x[context->getNodeIndex("in")], 0.4, 1e-6);
    EXPECT_NEAR(x[context->getNodeIndex("out")], 1.0, 1e-6);
    EXPECT_NEAR(x[context->getNodeIndex("diff")], 1.2, 1e-6);
}

// Each refused case is added to a fresh context, so a component left half-added by one case cannot
// affect the next. The node count is checked before grounding. The OpAmp may have grounded inputs
// but refuses a grounded output.
TEST(IdealAmplifiers, Refusals) {
    struct Case {
        const char* type;
        Nodes nodes;
        qel::PropertyMap properties;
        std::string message;
    } cases[] = {
        {"IdealAmplifier", {"a", "b", "c"}, {{"Gain", "1"}}, "IdealAmplifier must have two nodes"},
        {"IdealAmplifier", {"a", "GND"}, {{"Gain", "1"}},
         "IdealAmplifier cannot have a grounded node. IdealAmplifier name=X"},
        {"IdealAmplifier", {"0", "b"}, {{"Gain", "1"}},
         "IdealAmplifier cannot have a grounded node. IdealAmplifier name=X"},
        {"IdealAmplifier", {"a", "b"}, {}, "Gain is not defined. IdealAmplifier name=X"},
        {"IdealDifferentialAmplifier", {"a", "b"}, {{"Gain", "1"}}, "IdealDifferentialAmplifier must have three nodes"},
        {"IdealDifferentialAmplifier", {"a", "b", "GND"}, {{"Gain", "1"}},
         "IdealDifferentialAmplifier cannot have a grounded node. IdealDifferentialAmplifier name=X"},
        {"IdealDifferentialAmplifier", {"0", "b", "c"}, {{"Gain", "1"}},
         "IdealDifferentialAmplifier cannot have a grounded node. IdealDifferentialAmplifier name=X"},
        {"IdealDifferentialAmplifier", {"a", "b", "c"}, {}, "Gain is not defined. IdealDifferentialAmplifier name=X"},
        {"OpAmp", {"a", "b"}, {}, "OpAmp must have three nodes"},
        {"OpAmp", {"a", "0", "c"}, {}, "OpAmp cannot have a grounded output node. OpAmp name=X"},
    };
    for (const Case& c : cases) {
        qel::MNAContext context;
        EXPECT_TRUE(throwsExactly<InvalidArgumentException>(
            [&] { add(context, c.type, "X", c.nodes, c.properties); }, c.message))
            << c.type;
    }
    qel::MNAContext context;
    auto* amp = add(context, "IdealAmplifier", "A", {"a", "b"}, {{"Gain", "1"}});
    auto* diff = add(context, "IdealDifferentialAmplifier", "D", {"a", "b", "c"}, {{"Gain", "1"}});
    auto* opAmp = add(context, "OpAmp", "U", {"a", "d", "b"});
    // Property names are case-sensitive: "gain" is refused even though "Gain" is accepted.
    EXPECT_TRUE(throwsExactly<InvalidArgumentException>(
        [&] { amp->propertyChanged("gain", 2.0f); },
        "propertyChanged: Invalid property name: gain. IdealAmplifier name=A"));
    EXPECT_TRUE(throwsExactly<InvalidArgumentException>(
        [&] { diff->propertyChanged("Offset", 2.0f); },
        "propertyChanged: Invalid property name: Offset. IdealDifferentialAmplifier name=D"));
    // An empty property map is refused with the same message as creating the amplifier without a
    // Gain.
    EXPECT_TRUE(throwsExactly<InvalidArgumentException>([&] { amp->propertiesChanged({}); },
                                                        "Gain is not defined. IdealAmplifier name=A"));
    // The OpAmp takes no Gain property. Any QELException or subclass passes here, and its message
    // is not checked.
    EXPECT_THROW(opAmp->propertyChanged("Gain", 2.0f), qel::QELException);
    EXPECT_EQ(opAmp->getNumberOfCurrents(), 1);
    EXPECT_FALSE(opAmp->hasRhs());
}

// The same inverting stage, built from a description and run sample by sample. The gain is
// -10000/2200 ≈ -4.545, so the input 1.0 should give about -4.545 within 1e-6.
TEST(OpAmp, InvertingStageFromADescription) {
    using circuittest::element;
    const std::string body = circuittest::systemInputs(1) +
                             element("VoltageInputSource", "VIN", {"in", "GND"}, "InputNumber=\"0\"") +
                             element("Resistor", "R1", {"in", "minus"}, "Resistance=\"2200\"") +
                             element("Resistor", "R2", {"minus", "out"}, "Resistance=\"10000\"") +
                             element("OpAmp", "U1", {"GND", "out", "minus"}) +
                             element("Resistor", "RL", {"out", "GND"}, "Resistance=\"10000\"") +
                             circuittest::outputs({"out"}) + circuittest::transientFromZero();
    auto circuit = circuittest::ready(circuittest::readCircuit(
        circuittest::systemXml(circuittest::circuitGraph("Stage", body), "<Output Graph=\"Stage\" Node=\"out\"/>")));
    const std::vector<float> input = {0.1f, -0.25f, 1.0f, 0.0f};
    const std::vector<float> output = circuittest::run(*circuit, input);
    for (size_t n = 0; n < input.size(); ++n) EXPECT_NEAR(output[n], -10000.0 / 2200.0 * input[n], 1e-6) << n;
}
