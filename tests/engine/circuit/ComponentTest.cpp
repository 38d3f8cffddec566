// The passive parts and the voltage sources: their stamps, their history and
// form rules, the built-in creators, and their refusals with the messages a
// description author sees.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "engine/circuit/Battery.h"
#include "engine/circuit/Capacitor.h"
#include "engine/circuit/LinearSolver.h"
#include "engine/circuit/Potentiometer.h"
#include "engine/circuit/Resistor.h"
#include "engine/circuit/VoltageInputSource.h"
#include "engine/core/InvalidArgumentException.h"
#include "engine/core/OperationNotSupportedException.h"
#include "engine/core/Util.h"
#include "tests/engine/ExceptionTestSupport.h"
#include "tests/engine/circuit/CircuitTestSupport.h"

namespace {

using circuittest::add;
using circuittest::Nodes;
using enginetest::throwsExactly;
using qel::InvalidArgumentException;
using qel::QELException;

// Copies a count-by-count block of double rows into floats, row by row, so that a test can compare
// it with float literals. A two-node resistor of conductance g gives {g, -g, -g, g}.
std::vector<float> conductanceBlock(double** rows, int count) {
    std::vector<float> entries;
    for (int r = 0; r < count; ++r)
        for (int c = 0; c < count; ++c) entries.push_back(rows[r][c]);
    return entries;
}

// Each call to create makes a new object, so two resistors are distinct. A fresh component has an
// empty name until init runs. Type names must match exactly: a lower-case or unknown name, or an
// empty one, is refused with "Unknown element type: " followed by the text.
TEST(BuiltInComponents, CreatesEachTypeAnewAndNothingElse) {
    qel::ComponentFactory factory;
    std::unique_ptr<qel::Component> a(factory.create("Resistor")), b(factory.create("Resistor"));
    EXPECT_NE(dynamic_cast<qel::Resistor*>(a.get()), nullptr);
    EXPECT_NE(a.get(), b.get());
    EXPECT_TRUE(a->getName().empty());
    for (const char* type : {"Capacitor", "Battery", "VoltageInputSource", "Potentiometer"})
        EXPECT_NE(std::unique_ptr<qel::Component>(factory.create(type)), nullptr) << type;
    for (const char* type : {"resistor", "VoltageSource", ""})
        EXPECT_TRUE(throwsExactly<QELException>([&] { delete factory.create(type); },
                                                std::string("Unknown element type: ") + type));
}

// Each case pairs a resistance text with the conductance it should give. A resistance of 0 and a
// text that is not a number both give 1e12 rather than an infinity; 0.5 Ω gives 2.
TEST(Resistor, ConductanceRule) {
    struct Case {
        const char* text;
        float conductance;
    } cases[] = {{"1000", 1e-3f}, {"0", 1e12f}, {"abc", 1e12f}, {"0.5", 2.0f}};
    for (const Case& c : cases) {
        qel::MNAContext context;
        // Each case uses a fresh context, so no element carries over between cases. The block must
        // be g on the diagonal and -g off it.
        auto* r = add<qel::Resistor>(context, "Resistor", "R", {"a", "b"}, {{"Resistance", c.text}});
        EXPECT_EQ(conductanceBlock(r->getConductances(), 2),
                  (std::vector<float>{c.conductance, -c.conductance, -c.conductance, c.conductance}))
            << c.text;
    }
}

// A value that is not a finite number would put an infinity or a NaN into
// the stamps and freeze the circuit for good: refused from the description
// and from a control alike, and a refused change keeps the old value.
TEST(Component, NonFiniteValuesAreRefused) {
    // These are doubles, and the run-time calls below pass them cast to float. The expected
    // message is built with qel::toString of the double value.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* type;
        circuittest::Nodes nodes;
        qel::PropertyMap properties;
        const char* key;
        const char* kind;
    } cases[] = {
        {"Resistor", {"a", "b"}, {{"Resistance", "1000"}}, "Resistance", "Resistor"},
        {"Capacitor", {"a", "b"}, {{"Capacitance", "1e-7"}}, "Capacitance", "Capacitor"},
        {"Battery", {"a", "GND"}, {{"Voltage", "1"}}, "Voltage", "Battery"},
        {"VoltageInputSource", {"a", "GND"}, {{"InputNumber", "0"}, {"DCOffset", "0"}}, "DCOffset",
         "VoltageInputSource"},
        {"IdealAmplifier", {"a", "b"}, {{"Gain", "2"}}, "Gain", "IdealAmplifier"},
        {"Potentiometer", {"a", "w", "b"}, {{"Resistance", "1000"}, {"Wiper", "0.5"}}, "Resistance",
         "Potentiometer"},
    };
    // For each component type, the texts "nan", "inf" and "-inf" must each be refused at creation.
    // The message reads "<key> must be a finite number. <kind> name=X, value=<text>".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        for (const char* text : {"nan", "inf", "-inf"}) {
            // A fresh context for each text, so a creation that throws leaves nothing behind for
            // the next one.
            qel::MNAContext context;
            EXPECT_TRUE(throwsExactly<qel::InvalidArgumentException>(
                [&] { add(context, c.type, "X", c.nodes, circuittest::with(c.properties, c.key, text)); },
                std::string(c.key) + " must be a finite number. " + c.kind + " name=X, value=" + text));
        }
        if (std::string(c.type) == "Potentiometer") continue; // its Resistance is no control target
        qel::MNAContext context;
        auto* component = add(context, c.type, "X", c.nodes, c.properties);
        // At run time only NaN and +inf are tried, and the message gains a "propertyChanged: "
        // prefix.
        for (const double value : {nan, inf}) {
            EXPECT_TRUE(throwsExactly<qel::InvalidArgumentException>(
                [&] { component->propertyChanged(c.key, static_cast<float>(value)); },
                std::string("propertyChanged: ") + c.key + " must be a finite number. " + c.kind +
                    " name=X, value=" + qel::toString(value)));
        }
    }
}

// A wiper at 0.25 on a 1000 Ω track gives 250 Ω from a to w and 750 Ω from w to b.
TEST(Potentiometer, SplitsTheTrackAtTheHeldWiper) {
    qel::MNAContext context;
    auto* p = add<qel::Potentiometer>(context, "Potentiometer", "P", {"a", "w", "b"},
                                      {{"Resistance", "1000"}, {"Wiper", "0.25"}});
    // The expected block is in node order a, w, b. The w row holds g1 + g2, and a and b are not
    // joined directly, so their shared entries are 0.
    const float g1 = 1.0f / 250.0f, g2 = 1.0f / 750.0f;
    EXPECT_EQ(conductanceBlock(p->getConductances(), 3),
              (std::vector<float>{g1, -g1, 0, -g1, g1 + g2, -g2, 0, -g2, g2}));
    // A wiper of 0 is held at 0.001, which leaves 1000 · 0.001 = 1 Ω from a to w, so the
    // conductance is 1 and never infinite.
    p->propertyChanged("Wiper", 0.0f);
    EXPECT_FLOAT_EQ(p->getWiper(), 0.001f);
    EXPECT_FLOAT_EQ(p->getConductances()[0][0], 1.0f / (1000.0f * 0.001f));
    // Moving the wiper changes the stamps, and the context records the matrix as changed.
    EXPECT_TRUE(context.isMatrixChanged());
    // A wiper of 1 is held at 0.999, which leaves 1 Ω from w to b. The expected value is computed
    // in double to match that small difference.
    p->propertyChanged("Wiper", 1.0f);
    EXPECT_FLOAT_EQ(p->getWiper(), 0.999f);
    EXPECT_DOUBLE_EQ(p->getConductances()[2][2], 1.0 / ((1.0 - 0.999) * 1000.0));
}

// Trapezoidal, C = 1 µF at 48 kHz: G = 0.096.
TEST(Capacitor, HistorySourceFollowsTheSchemeAndRestartsAfterDC) {
    qel::MNAContext context;
    auto* c = add<qel::Capacitor>(context, "Capacitor", "C", {"a", "GND"}, {{"Capacitance", "1e-6"}});
    add(context, "Resistor", "R", {"a", "GND"}, {{"Resistance", "1"}});
    // The context must be initialised before the capacitor's conductance is read.
    context.initialize();
    EXPECT_FLOAT_EQ(c->getConductances()[0][0], 0.096f);
    // The solution vector has one entry, for node a; ground has no entry. Here v = 1.
    context.setSolution(Eigen::VectorXd::Constant(1, 1.0f));
    Eigen::VectorXd x;
    context.notifySolutionUpdated();
    // On the first step the history source is -G·v = -0.096.
    EXPECT_FLOAT_EQ(c->getHistorySource(), -0.096f);
    // The right-hand side is -s at the first node and +s at the second, with the second being
    // ground here.
    EXPECT_FLOAT_EQ(c->getRhs(x)[0], 0.096f);
    EXPECT_FLOAT_EQ(c->getRhs(x)[1], -0.096f);
    context.notifySolutionUpdated();
    // Later steps use -2·G·v - s_prev, so -0.192 + 0.096 = -0.096.
    EXPECT_FLOAT_EQ(c->getHistorySource(), -2.0f * 0.096f * 1.0f + 0.096f);

    // In DC analysis the capacitor stamps nothing: both its conductances and its right-hand side
    // are null.
    context.setAnalysis(0);
    EXPECT_EQ(c->getConductances(), nullptr);
    EXPECT_EQ(c->getRhs(x), nullptr);
    context.notifySolutionUpdated(); // ignored in DC
    context.setAnalysis(1);          // leaves DC: first step again, s = 0
    EXPECT_EQ(c->getHistorySource(), 0.0f);
    // After the restart the first-step rule applies again: -G·2 = -0.192.
    context.setSolution(Eigen::VectorXd::Constant(1, 2.0f));
    context.notifySolutionUpdated();
    EXPECT_FLOAT_EQ(c->getHistorySource(), -(2.0f * 0.096f));

    // A capacitance change recomputes G at once; the history carries on.
    c->propertyChanged("Capacitance", 2e-6f);
    // G scales with C, so 2 · 2e-6 · 48000 = 0.192.
    EXPECT_FLOAT_EQ(c->getCompanionConductance(), 0.192f);
    EXPECT_FLOAT_EQ(c->getHistorySource(), -(2.0f * 0.096f));
    EXPECT_TRUE(context.isMatrixChanged());
}

// Under backward Euler, G = C·fs = 1e-6 · 48000 = 0.048. The history is -G times the present
// branch voltage and keeps nothing from earlier steps.
TEST(Capacitor, BackwardEulerHistoryIsAlwaysTheConductanceCurrent) {
    qel::MNAContext context;
    auto* c = add<qel::Capacitor>(context, "Capacitor", "C", {"GND", "a"},
                                  {{"Capacitance", "1e-6"}, {"IntegrationScheme", "BackwardEuler"}});
    context.initialize();
    // Voltages of both signs show that no earlier value leaks into the next step.
    for (float v : {1.0f, 3.0f, -2.0f}) {
        context.setSolution(Eigen::VectorXd::Constant(1, v));
        context.notifySolutionUpdated();
        // The branch voltage is v(first) - v(second) = 0 - v.
        EXPECT_FLOAT_EQ(c->getHistorySource(), -(0.048f * -v));
    }
}

TEST(Capacitor, NeedsASamplingRateInTransientAnalysis) {
    qel::MNAContext context;
    auto* c = add<qel::Capacitor>(context, "Capacitor", "C", {"a", "GND"}, {{"Capacitance", "0"}});
    // A sampling rate of zero does not stop initialize. The failure comes only when the transient
    // conductance is asked for.
    context.setSamplingRate(0.0f);
    context.initialize();
    EXPECT_TRUE(throwsExactly<QELException>([&] { c->getConductances(); },
                                            "Capacitor: Sampling Rate has not been set for AC analysis"));
    // The context's setter refuses a negative rate, and the message it throws names the capacitor.
    EXPECT_TRUE(throwsExactly<InvalidArgumentException>([&] { context.setSamplingRate(-1.0f); },
                                                        "Capacitor: Invalid sampling rate: -1"));
    // A valid rate set after initialisation is used without calling initialize again.
    context.setSamplingRate(1000.0f);
    EXPECT_EQ(c->getCompanionConductance(), 0.0f); // C = 0 is accepted: no conductance
}

// Sources on one grounded node use the fixed form unless told otherwise; a
// source between two nodes always gets its own current.
TEST(VoltageSources, FormAndRhs) {
    // The right-hand side has three entries: the two node rows and then the source-current row.
    // The fixed form puts V into the node rows, and the branch form puts it into the current row.
    struct Case {
        const char* label;
        Nodes nodes;
        const char* useFixed; // nullptr: not given
        bool fixed;
        std::vector<float> rhs;
    } cases[] = {
        {"second grounded", {"top", "GND"}, nullptr, true, {9, -9, 0}},
        {"first grounded", {"GND", "top"}, nullptr, true, {9, -9, 0}},
        {"told false", {"top", "GND"}, "false", false, {0, 0, 9}},
        {"only exact true counts", {"top", "0"}, "True", false, {0, 0, 9}},
        {"between two nodes", {"a", "b"}, nullptr, false, {0, 0, 9}},
        {"between two nodes, told true", {"a", "b"}, "true", false, {0, 0, 9}},
        {"both grounded", {"GND", "0"}, nullptr, false, {0, 0, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        qel::MNAContext context;
        qel::PropertyMap properties{{"Voltage", "9"}};
        // The property is set only when the case gives it, so a nullptr case tests the default.
        if (c.useFixed) properties["UseFixedVoltage"] = c.useFixed;
        auto* battery = add<qel::Battery>(context, "Battery", "V", c.nodes, properties);
        // Both "GND" and "0" count as ground. "True" is not taken as true, and a source with both
        // nodes grounded falls back to the branch form.
        EXPECT_EQ(battery->fixesNodeVoltage(), c.fixed);
        EXPECT_EQ(battery->getNumberOfCurrents(), c.fixed ? 0 : 1);
        EXPECT_EQ(battery->getB() == nullptr, c.fixed);
        EXPECT_EQ(battery->getC() == nullptr, c.fixed);
        Eigen::VectorXd x;
        const double* rhs = battery->getRhs(x);
        EXPECT_EQ(std::vector<float>(rhs, rhs + 3), c.rhs);
        // In the branch form, B is the column [1, -1] and C is the row [1, -1]: the source current
        // enters the first node and leaves the second.
        if (!c.fixed) {
            EXPECT_EQ(battery->getB()[0][0], 1.0f);
            EXPECT_EQ(battery->getB()[1][0], -1.0f);
            EXPECT_EQ(battery->getC()[0][0], 1.0f);
            EXPECT_EQ(battery->getC()[0][1], -1.0f);
        }
    }
}

// Solved through the linear solver: the source value always appears between
// the two nodes, whichever form was chosen.
TEST(VoltageSources, SolvedNodeVoltages) {
    struct Case {
        const char* label;
        Nodes nodes;
        std::function<void(const Eigen::VectorXd&, const qel::MNAContext&)> check;
    } cases[] = {
        {"top held at V", {"top", "GND"},
         [](const Eigen::VectorXd& x, const qel::MNAContext& c) { EXPECT_EQ(x[c.getNodeIndex("top")], 9.0f); }},
        {"top held at -V", {"GND", "top"},
         [](const Eigen::VectorXd& x, const qel::MNAContext& c) { EXPECT_EQ(x[c.getNodeIndex("top")], -9.0f); }},
        // 9 V across 1 Ω (top to ground) and 2 Ω (bottom to ground) in series.
        {"floating between two nodes", {"top", "bottom"},
         [](const Eigen::VectorXd& x, const qel::MNAContext& c) {
             // The two resistors are in series, 1 + 2 = 3 Ω, so 9 V drives 3 A. Top sits 3 A · 1 Ω
             // above ground, and bottom sits 3 A · 2 Ω = 6 V below it.
             EXPECT_NEAR(x[c.getNodeIndex("top")], 3.0f, 1e-6f);
             EXPECT_NEAR(x[c.getNodeIndex("bottom")], -6.0f, 1e-6f);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The context is held in a shared_ptr because the solver's init takes one.
        auto context = std::make_shared<qel::MNAContext>();
        // Every case asks for the fixed form. The floating case still ends up in the branch form,
        // as the form rules above show.
        add(*context, "Battery", "V", c.nodes, {{"Voltage", "9"}, {"UseFixedVoltage", "true"}});
        add(*context, "Resistor", "R1", {"top", "GND"}, {{"Resistance", "1"}});
        add(*context, "Resistor", "R2", {"bottom", "GND"}, {{"Resistance", "2"}});
        context->initialize();
        qel::LinearSolver solver;
        solver.init(context);
        // The vector is sized by getSize, so it covers the nodes and any source currents, and it
        // starts at zero before the solve.
        Eigen::VectorXd x = Eigen::VectorXd::Zero(context->getSize());
        solver.solve(x);
        c.check(x, *context);
    }
}

TEST(VoltageSources, RunTimeChanges) {
    qel::MNAContext context;
    auto* fixed = add<qel::Battery>(context, "Battery", "F", {"a", "GND"}, {{"Voltage", "9"}});
    auto* branch =
        add<qel::Battery>(context, "Battery", "B", {"b", "GND"}, {{"Voltage", "9"}, {"UseFixedVoltage", "false"}});
    Eigen::VectorXd x;
    fixed->propertyChanged("Voltage", 12.0f);
    branch->propertyChanged("Voltage", 12.0f);
    // A voltage change rewrites the right-hand side in each form: {12, -12, 0} for the fixed one
    // and {0, 0, 12} for the branch one.
    EXPECT_EQ(std::vector<float>(fixed->getRhs(x), fixed->getRhs(x) + 3), (std::vector<float>{12, -12, 0}));
    EXPECT_EQ(std::vector<float>(branch->getRhs(x), branch->getRhs(x) + 3), (std::vector<float>{0, 0, 12}));
    EXPECT_TRUE(context.isMatrixChanged());
    // The context recorded the form when the source was added: it stays.
    fixed->propertiesChanged({{"Voltage", "1"}, {"UseFixedVoltage", "false"}});
    // The UseFixedVoltage entry is ignored, while the Voltage entry in the same map still takes
    // effect.
    EXPECT_TRUE(fixed->fixesNodeVoltage());
    EXPECT_EQ(fixed->getRhs(x)[0], 1.0f);
}

TEST(VoltageInputSource, FollowsItsInputPlusOffset) {
    qel::MNAContext context;
    // InputNumber 1 selects inputs[1] = 0.25, and the offset adds 0.5 to give 0.75.
    auto* source = add<qel::VoltageInputSource>(context, "VoltageInputSource", "Vin", {"in", "GND"},
                                                {{"InputNumber", "1"}, {"DCOffset", "0.5"}});
    // This source sits between two ungrounded nodes, so it takes the branch form. It reads input
    // 0, which is -1, and has no offset.
    auto* branch = add<qel::VoltageInputSource>(context, "VoltageInputSource", "Vb", {"x", "y"},
                                                {{"InputNumber", "0"}});
    // The inputs vector is shared with the context, so a later write to it is seen without calling
    // setInputs again.
    auto inputs = std::make_shared<std::vector<float>>(std::vector<float>{-1.0f, 0.25f});
    context.setInputs(inputs);
    Eigen::VectorXd x;
    EXPECT_EQ(std::vector<float>(source->getRhs(x), source->getRhs(x) + 3), (std::vector<float>{0.75f, -0.75f, 0}));
    EXPECT_EQ(branch->getRhs(x)[2], -1.0f);
    (*inputs)[1] = 2.0f;
    // The new value is 2 + (-1) = 1. Changing the offset alters only the right-hand side, so the
    // matrix stays unchanged.
    source->propertyChanged("DCOffset", -1.0f);
    EXPECT_EQ(source->getRhs(x)[0], 1.0f);
    EXPECT_FALSE(context.isMatrixChanged());
}

TEST(Components, Refusals) {
    using Properties = qel::PropertyMap;
    struct Case {
        const char* label;
        const char* type;
        Nodes nodes;
        Properties properties;
        std::string message;
        // Chooses the exception type each case must throw exactly. A missing value on a passive
        // part or a battery expects the base QELException. The amplifiers, the table amplifier and
        // the input source expect InvalidArgumentException.
        bool invalidArgument;
    } cases[] = {
        {"resistor without resistance", "Resistor", {"a", "b"}, {}, "Resistance is not defined. Resistor name=X", false},
        {"negative resistance", "Resistor", {"a", "b"}, {{"Resistance", "-1"}},
         "Resistance cannot be negative. Resistor name=X, value=-1", true},
        {"resistor with three nodes", "Resistor", {"a", "b", "c"}, {{"Resistance", "1"}},
         "Resistor must have two nodes", true},
        {"potentiometer without resistance", "Potentiometer", {"a", "w", "b"}, {{"Wiper", "0.5"}},
         "Resistance is not defined. Potentiometer name=X", false},
        {"potentiometer of 0 Ω", "Potentiometer", {"a", "w", "b"}, {{"Resistance", "0"}, {"Wiper", "0.5"}},
         "Resistance cannot be negative or zero. Potentiometer name=X, value=0", true},
        {"potentiometer without wiper", "Potentiometer", {"a", "w", "b"}, {{"Resistance", "1"}},
         "Wiper is not defined. Potentiometer name=X", false},
        {"wiper beyond 1", "Potentiometer", {"a", "w", "b"}, {{"Resistance", "1"}, {"Wiper", "1.5"}},
         "Wiper value must be between 0 and 1. Potentiometer name=X, value=1.5", true},
        {"wiper not a number", "Potentiometer", {"a", "w", "b"}, {{"Resistance", "1"}, {"Wiper", "nan"}},
         "Wiper value must be between 0 and 1. Potentiometer name=X, value=nan", true},
        {"potentiometer with two nodes", "Potentiometer", {"a", "b"}, {{"Resistance", "1"}, {"Wiper", "0.5"}},
         "Potentiometer must have three nodes", true},
        {"capacitor without capacitance", "Capacitor", {"a", "b"}, {}, "Capacitance is not defined. Capacitor name=X",
         false},
        {"negative capacitance", "Capacitor", {"a", "b"}, {{"Capacitance", "-1e-6"}},
         "propertyChanged: Capacitance cannot be negative. Capacitor name=X, value=-1e-06", true},
        {"scheme in lower case", "Capacitor", {"a", "b"}, {{"Capacitance", "1"}, {"IntegrationScheme", "trapezoidal"}},
         "Unknown IntegrationScheme trapezoidal", true},
        {"capacitor with one node", "Capacitor", {"a"}, {{"Capacitance", "1"}}, "Capacitor must have two nodes", true},
        {"battery without voltage", "Battery", {"a", "GND"}, {}, "Voltage is not defined. Battery name=X", false},
        {"battery with one node", "Battery", {"a"}, {{"Voltage", "1"}}, "Battery must have two nodes", true},
        {"battery with three nodes", "Battery", {"a", "b", "c"}, {{"Voltage", "1"}}, "Battery must have two nodes",
         true},
        {"input source without number", "VoltageInputSource", {"a", "GND"}, {},
         "InputNumber is not defined. VoltageInputSource name=X", true},
        {"input source with three nodes", "VoltageInputSource", {"a", "b", "c"}, {{"InputNumber", "0"}},
         "VoltageInputSource must have two nodes", true},
        {"amplifier without gain", "IdealAmplifier", {"a", "b"}, {}, "Gain is not defined. IdealAmplifier name=X",
         true},
        {"differential amplifier without gain", "IdealDifferentialAmplifier", {"a", "b", "c"}, {},
         "Gain is not defined. IdealDifferentialAmplifier name=X", true},
        {"table amplifier without VinMin", "LookupTableAmp", {"a", "b"}, {{"VinMax", "1"}, {"DeltaV", "0.5"}},
         "VinMin is not defined. LookupTableAmp name=X", true},
        {"table amplifier without VinMax", "LookupTableAmp", {"a", "b"}, {{"VinMin", "-1"}, {"DeltaV", "0.5"}},
         "VinMax is not defined. LookupTableAmp name=X", true},
        {"table amplifier without DeltaV", "LookupTableAmp", {"a", "b"}, {{"VinMin", "-1"}, {"VinMax", "1"}},
         "DeltaV is not defined. LookupTableAmp name=X", true},
    };
    // Each case gets a fresh context, and each add is run inside a lambda so that throwsExactly
    // can check both the exception type and the message.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        qel::MNAContext context;
        auto create = [&] { add(context, c.type, "X", c.nodes, c.properties); };
        if (c.invalidArgument)
            EXPECT_TRUE(throwsExactly<InvalidArgumentException>(create, c.message));
        else
            EXPECT_TRUE(throwsExactly<QELException>(create, c.message));
    }
}

TEST(Components, RunTimePropertyRefusals) {
    qel::MNAContext context;
    // add returns Component*, so the checks below cast back to the concrete types.
    auto* r = add(context, "Resistor", "R", {"a", "b"}, {{"Resistance", "100"}});
    auto* p = add(context, "Potentiometer", "P", {"a", "w", "b"}, {{"Resistance", "100"}, {"Wiper", "0.5"}});
    auto* c = add(context, "Capacitor", "C", {"a", "b"}, {{"Capacitance", "1"}});
    auto* v = add(context, "Battery", "V", {"a", "GND"}, {{"Voltage", "1"}});
    auto* in = add(context, "VoltageInputSource", "I", {"b", "GND"}, {{"InputNumber", "0"}});
    struct Case {
        qel::Component* component;
        const char* property;
        float value;
        std::string message;
    } cases[] = {
        {r, "resistance", 1.0f, "propertyChanged: Invalid property name: resistance. Resistor name=R"},
        {r, "Resistance", -2.0f, "propertyChanged: Resistance cannot be negative. Resistor name=R, value=-2"},
        {p, "Resistance", 1.0f, "propertyChanged: Invalid property name: Resistance. Potentiometer name=P"},
        {p, "Wiper", -0.1f, "Wiper value must be between 0 and 1. Potentiometer name=P, value=-0.1"},
        {c, "C", 1.0f, "propertyChanged: Invalid property: C. Capacitor name=C"},
        {c, "Capacitance", -1.0f, "propertyChanged: Capacitance cannot be negative. Capacitor name=C, value=-1"},
        {v, "DCOffset", 1.0f, "propertyChanged: Invalid property name: DCOffset. Battery name=V"},
        {in, "Voltage", 1.0f, "propertyChanged: Invalid property name: Voltage. VoltageInputSource name=I"},
    };
    // Property names are case-sensitive. A potentiometer's Resistance cannot be changed at run
    // time, and each type rejects the other types' properties.
    for (const Case& c : cases)
        EXPECT_TRUE(throwsExactly<InvalidArgumentException>(
            [&] { c.component->propertyChanged(c.property, c.value); }, c.message));
    // A refused change keeps the value in use.
    EXPECT_FLOAT_EQ(static_cast<qel::Resistor*>(r)->getConductance(), 0.01f);
    EXPECT_FLOAT_EQ(static_cast<qel::Potentiometer*>(p)->getWiper(), 0.5f);
    // A resistor accepts no vector-valued change, and it throws OperationNotSupportedException
    // naming the element.
    EXPECT_TRUE(throwsExactly<qel::OperationNotSupportedException>(
        [&] { r->propertyChanged("Resistance", std::make_shared<std::vector<float>>(1, 1.0f)); },
        "propertyChanged(vector) is not supported. Element: R"));
}

} // namespace
