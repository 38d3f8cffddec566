// The ideal amplifiers and the op-amp: what they hold, solved stages against
// their textbook gains, and the refusals a description author sees.

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <functional>
#include <memory>
#include <string>
#include <vector>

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

// Solves an initialised context from zero; Newton, because a held amplifier
// output follows its input only through repeated right-hand-side builds.
Eigen::VectorXd solveNewton(const std::shared_ptr<qel::MNAContext>& context) {
    qel::NewtonSolver solver;
    solver.setProperties({{"RelativeTollerance", "1e-7"}, {"AbsoluteTollerance", "1e-7"}, {"MaxIterations", "20"}});
    solver.init(context);
    Eigen::VectorXd x = Eigen::VectorXd::Zero(context->getSize());
    EXPECT_TRUE(solver.solve(x));
    return x;
}

} // namespace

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
        for (float vin : {1.0f, -0.37f}) {
            auto context = std::make_shared<qel::MNAContext>();
            add(*context, "Battery", "V", {"src", "GND"}, {{"Voltage", std::to_string(vin)}});
            // Inverting: the source drives R1; non-inverting: R1 goes to ground
            // and the source drives the input directly.
            const bool inverting = c.gain < 0;
            add(*context, "Resistor", "R1", {inverting ? "src" : "GND", "minus"}, {{"Resistance", "1000"}});
            add(*context, "Resistor", "R2", {"minus", "out"}, {{"Resistance", "4700"}});
            add(*context, "Resistor", "RL", {"out", "GND"}, {{"Resistance", "10000"}});
            if (!inverting) add(*context, "Resistor", "RS", {"src", "in"}, {{"Resistance", "50000"}});
            add(*context, "OpAmp", "U1", c.opAmp);
            context->initialize();
            qel::LinearSolver solver;
            solver.init(context);
            Eigen::VectorXd x = Eigen::VectorXd::Zero(context->getSize());
            solver.solve(x);
            const double vout = x[context->getNodeIndex("out")];
            const double vin1 = std::stof(std::to_string(vin));
            EXPECT_NEAR(vout, c.gain * vin1, 1e-6 * std::fabs(c.gain * vin1));
            // No current into the inputs: the whole input current flows through
            // R2, and nothing drops across the non-inverting input's series resistor.
            if (!inverting) {
                EXPECT_NEAR(x[context->getNodeIndex("in")], vin1, 1e-6);
            }
        }
    }
}

TEST(IdealAmplifiers, HeldValueFromTheEstimate) {
    qel::MNAContext context;
    auto* amp = add<qel::IdealAmplifier>(context, "IdealAmplifier", "A", {"i", "o"}, {{"Gain", "2"}});
    auto* diff = add<qel::IdealDifferentialAmplifier>(context, "IdealDifferentialAmplifier", "D", {"p", "n", "d"},
                                                      {{"Gain", "4"}});
    context.initialize();
    EXPECT_TRUE(amp->fixesNodeVoltage());
    EXPECT_EQ(amp->getFixedNodeName(), "o");
    EXPECT_EQ(diff->getFixedNodeName(), "d");
    Eigen::VectorXd x = Eigen::VectorXd::Zero(context.getSize());
    x[context.getNodeIndex("i")] = 0.25f;
    x[context.getNodeIndex("p")] = 0.75f;
    x[context.getNodeIndex("n")] = 0.5f;
    const double* rhs = amp->getRhs(x);
    EXPECT_EQ(std::vector<float>(rhs, rhs + 2), (std::vector<float>{0.0f, 0.5f}));
    rhs = diff->getRhs(x);
    EXPECT_EQ(std::vector<float>(rhs, rhs + 3), (std::vector<float>{0.0f, 0.0f, 1.0f}));
    // A scalar change of the gain reaches the next right-hand side.
    amp->propertyChanged("Gain", -3.0f);
    EXPECT_EQ(amp->getRhs(x)[1], -0.75f);
    amp->propertiesChanged({{"Gain", "0.5"}});
    EXPECT_EQ(amp->getRhs(x)[1], 0.125f);
}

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
    EXPECT_TRUE(throwsExactly<InvalidArgumentException>(
        [&] { amp->propertyChanged("gain", 2.0f); },
        "propertyChanged: Invalid property name: gain. IdealAmplifier name=A"));
    EXPECT_TRUE(throwsExactly<InvalidArgumentException>(
        [&] { diff->propertyChanged("Offset", 2.0f); },
        "propertyChanged: Invalid property name: Offset. IdealDifferentialAmplifier name=D"));
    EXPECT_TRUE(throwsExactly<InvalidArgumentException>([&] { amp->propertiesChanged({}); },
                                                        "Gain is not defined. IdealAmplifier name=A"));
    EXPECT_THROW(opAmp->propertyChanged("Gain", 2.0f), qel::QELException);
    EXPECT_EQ(opAmp->getNumberOfCurrents(), 1);
    EXPECT_FALSE(opAmp->hasRhs());
}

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
