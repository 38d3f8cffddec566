// Controls bound to circuits: a binding that no value could make work is
// refused while the description is built, with the message the target would
// throw at run time; a refused value is reported once and does not keep the
// other changes of its block from their targets.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/circuit/Analysis.h"
#include "engine/circuit/Circuit.h"
#include "engine/circuit/NewtonSolver.h"
#include "engine/circuit/ComponentFactory.h"
#include "engine/core/Control.h"
#include "engine/elements/DSPElementFactory.h"
#include "engine/core/Driver.h"
#include "engine/core/QELException.h"
#include "tests/engine/ExceptionTestSupport.h"
#include "tests/engine/circuit/CircuitTestSupport.h"

namespace {

using namespace circuittest;
using enginetest::messageOf;

std::string solverXml(const std::string& type) {
    if (type == "Linear") return "<Solver Type=\"Linear\"/>";
    std::string relaxation;
    if (type == "SuccessiveApproximations")
        relaxation = " InitialRelaxation=\"0.5\" MinRelaxation=\"0.05\" MaxRelaxation=\"1\" Growth=\"1.2\" "
                     "Reduction=\"0.5\"";
    return "<Solver Type=\"" + type +
           "\"><Properties RelativeTollerance=\"1e-6\" AbsoluteTollerance=\"1e-6\" MaxIterations=\"20\"" +
           relaxation + "/></Solver>";
}

// A battery B (1 V) into a divider R1 (1 kΩ) over R2 (1 kΩ); output at the
// divider's middle. With the tubes: a capacitor across R2, a 12AX7 and an
// EL34 hung on the battery and an op-amp following the output.
std::string circuitBody(const std::string& solver, bool tubes) {
    std::string body = element("Battery", "B", {"bat", "GND"}, "Voltage=\"1\"") +
                       element("Resistor", "R1", {"bat", "out"}, "Resistance=\"1000\"") +
                       element("Resistor", "R2", {"out", "GND"}, "Resistance=\"1000\"");
    if (tubes)
        body += element("Capacitor", "C", {"out", "GND"}, "Capacitance=\"1e-9\"") + element("Triode", "T", {"bat", "GND", "GND"}, "Type=\"12AX7\"") +
                element("Pentode", "P", {"bat", "bat", "GND", "GND"}, "Type=\"JJEL34\"") +
                element("OpAmp", "U", {"out", "op", "op"}) +
                element("Resistor", "R3", {"op", "GND"}, "Resistance=\"1000\"");
    return body + outputs({"out"}) + "<Analysis Type=\"AC\"><InitialCondition Type=\"Zero\"/>" +
           solverXml(solver) + "</Analysis>";
}

std::string description(const std::string& solver) {
    return systemXml(circuitGraph("G", circuitBody(solver, solver == "NewtonRaphson")), systemOutputs("G", {"out"}));
}

// One control per target: {element ("" for the graph itself), property, kind}.
struct Target {
    std::string element;
    std::string property;
    std::string kind = "Scalar";
};

std::string controlXml(const std::string& name, const std::vector<Target>& targets) {
    std::string xml = "<Control Name=\"" + name + "\" DisplayName=\"" + name + "\" Value=\"0.5\"><Properties>";
    for (const Target& t : targets) {
        xml += "<Property Name=\"" + t.property + "\" Graph=\"G\"";
        if (!t.element.empty()) xml += " Element=\"" + t.element + "\"";
        xml += " Type=\"" + t.kind + "\"/>";
    }
    return xml + "</Properties></Control>";
}

std::shared_ptr<qel::Driver> bindingDriver(const std::string& solver, const std::string& controls) {
    std::string xml = description(solver);
    xml.insert(xml.rfind("</System>"), "<Controls>" + controls + "</Controls>");
    auto driver = qel::Driver::create();
    driver->setDSPElementFactory(std::make_shared<qel::DSPElementFactory>());
    driver->setComponentFactory(std::make_shared<qel::ComponentFactory>());
    std::istringstream stream(xml);
    driver->init(stream);
    driver->setSamplingRate(48000.0f);
    driver->setMaxBlockSize(8);
    return driver;
}

TEST(ControlBinding, BindingsThatCannotWorkAreRefusedAtBuild) {
    struct Case {
        std::string solver;
        Target target;
        std::string message; // empty: the binding is accepted
    };
    const std::string maxIterations = "Analysis.Solver.MaxIterations";
    const Case cases[] = {
        {"Linear", {"", maxIterations}, "Solver: Cannot change the property MaxIterations"},
        {"SimplifiedNewton", {"", maxIterations}, "Solver: Cannot change the property MaxIterations"},
        {"SuccessiveApproximations", {"", maxIterations}, "Solver: Cannot change the property MaxIterations"},
        {"NewtonRaphson", {"", maxIterations}, ""},
        {"NewtonRaphson", {"", "Off"}, ""},
        {"NewtonRaphson", {"", "Bypass_1"}, "Circuit:doBypass: number of inputs does not match the number of outputs. Circuit Name: G"},
        {"NewtonRaphson", {"", "Gain"}, "Graph: Unknown property Gain"},
        {"NewtonRaphson", {"P", "Type"}, "propertyChanged(scalar) is not supported. Element: P"},
        {"NewtonRaphson", {"T", "Type"}, "propertyChanged(scalar) is not supported. Element: T"},
        {"NewtonRaphson", {"T", "Vout", "Vector"}, "propertyChanged(vector) is not supported. Element: T"},
        {"NewtonRaphson", {"U", "Gain"}, "propertyChanged(scalar) is not supported. Element: U"},
        {"NewtonRaphson", {"R1", "Resistance"}, ""},
        {"NewtonRaphson", {"R1", "Capacitance"}, "propertyChanged: Invalid property name: Capacitance. Resistor name=R1"},
        {"NewtonRaphson", {"R1", "Resistance", "Vector"}, "propertyChanged(vector) is not supported. Element: R1"},
        {"NewtonRaphson", {"B", "Voltage"}, ""},
        {"NewtonRaphson", {"B", "UseFixedVoltage"}, "propertyChanged: Invalid property name: UseFixedVoltage. Battery name=B"},
        {"NewtonRaphson", {"C", "Capacitance"}, ""},
        {"NewtonRaphson", {"C", "Resistance"}, "propertyChanged: Invalid property: Resistance. Capacitor name=C"},
    };
    for (const Case& c : cases) {
        const std::string what = c.solver + " " + c.target.element + "." + c.target.property + " " + c.target.kind;
        const std::string got = messageOf([&] { bindingDriver(c.solver, controlXml("K", {c.target})); });
        EXPECT_EQ(got, c.message.empty() ? "<no exception>" : c.message) << what;
    }
}

TEST(ControlBinding, TheRefusalAtBuildIsWhatTheTargetSaysAtRunTime) {
    // The same texts, straight from the targets, for two bindings that,
    // accepted by the reader, every block would refuse.
    auto linear = readCircuit(description("Linear"));
    EXPECT_EQ(messageOf([&] { linear->propertyChanged("Analysis.Solver.MaxIterations", 4.0f); }),
              messageOf([&] { linear->checkControlledProperty("Analysis.Solver.MaxIterations"); }));
    auto newton = readCircuit(description("NewtonRaphson"));
    qel::Element* pentode = newton->getContext()->getElement("P");
    ASSERT_NE(pentode, nullptr);
    const std::string runTime = messageOf([&] { pentode->propertyChanged("Type", 0.5f); });
    EXPECT_NE(runTime, "<no exception>");
    EXPECT_EQ(messageOf([&] { pentode->checkControlledProperty("Type", false); }), runTime);
}

// Runs one block of silence; returns the message of a refusal, or "" and the
// block's last output sample.
std::string bindingBlock(qel::Driver& driver, float& last) {
    std::vector<float> silence(8, 0.0f);
    try {
        driver.process({silence.data()}, silence.size());
    } catch (const qel::QELException& e) {
        return e.getMessage();
    }
    last = (*driver.getOutputs())[0][7];
    return "";
}

TEST(ControlBinding, ARefusedValueIsReportedOnceAndTheOtherChangesTakeEffect) {
    // "Both" sets R2 and then the battery; "Top" sets R1. A negative value is
    // refused by the resistors and taken by the battery.
    auto driver = bindingDriver("Linear", controlXml("Both", {{"R2", "Resistance"}, {"B", "Voltage"}}) +
                                      controlXml("Top", {{"R1", "Resistance"}}));
    auto& controls = *driver->getControls();
    float out = 0.0f;
    controls[0]->setValue(1000.0f);
    controls[1]->setValue(3000.0f);
    ASSERT_EQ(bindingBlock(*driver, out), "");
    // Divider: 1000 V · 1 kΩ / 4 kΩ.
    EXPECT_NEAR(out, 250.0f, 1e-3f);

    // Two refusals in one block: the first is reported, once; the battery
    // beside the refused resistor takes its value all the same.
    controls[0]->setValue(-2.0f);
    controls[1]->setValue(-1.0f);
    EXPECT_EQ(bindingBlock(*driver, out), "propertyChanged: Resistance cannot be negative. Resistor name=R2, value=-2");
    EXPECT_EQ(bindingBlock(*driver, out), "");
    EXPECT_NEAR(out, -2.0f * 1000.0f / 4000.0f, 1e-6f);
    EXPECT_EQ(bindingBlock(*driver, out), "");
}

// A value its target can never take (an iteration count below 1 or not a
// whole number, an empty capacitor, a short from a control) is refused like
// any refused value: the block reports it, once; the battery changed in the
// same block takes its new value; the target keeps its old one, so that the
// next block solves as before.
TEST(ControlBinding, ImpossibleRunTimeValuesAreRefusedAsAnyRefusedValue) {
    struct Case {
        Target target;
        float value;
        std::string message;
    };
    // What each target starts from (the controls' own 0.5 is no count).
    const std::vector<std::pair<std::string, float>> starts = {
        {"Analysis.Solver.MaxIterations", 20.0f}, {"Capacitance", 1e-9f}, {"Resistance", 1000.0f}};
    const std::string iterations =
        "NewtonSolver: MaxIterations must round to a whole number greater than 0. MaxIterations=";
    const Case cases[] = {
        {{"", "Analysis.Solver.MaxIterations"}, 0.0f, iterations + "0"},
        {{"", "Analysis.Solver.MaxIterations"}, -5.0f, iterations + "-5"},
        {{"", "Analysis.Solver.MaxIterations"}, 0.4f, iterations + "0.4"},
        {{"", "Analysis.Solver.MaxIterations"}, std::nanf(""), iterations + "nan"},
        {{"C", "Capacitance"}, 0.0f, "propertyChanged: Capacitance must be greater than 0. Capacitor name=C, value=0"},
        {{"C", "Capacitance"}, -1e-9f,
         "propertyChanged: Capacitance cannot be negative. Capacitor name=C, value=-1e-09"},
        {{"C", "Capacitance"}, std::numeric_limits<float>::infinity(),
         "propertyChanged: Capacitance must be a finite number. Capacitor name=C, value=inf"},
        {{"R1", "Resistance"}, 0.0f, "propertyChanged: Resistance must be greater than 0. Resistor name=R1, value=0"},
        {{"R1", "Resistance"}, std::nanf(""),
         "propertyChanged: Resistance must be a finite number. Resistor name=R1, value=nan"},
    };
    for (const Case& c : cases) {
        const std::string what = c.target.element + "." + c.target.property + " " + std::to_string(c.value);
        // The twin only sees the battery change: the refused value must leave
        // the driver exactly where the twin is.
        std::shared_ptr<qel::Driver> drivers[2];
        float out[2] = {0.0f, 0.0f};
        for (int d = 0; d < 2; ++d) {
            drivers[d] = bindingDriver("NewtonRaphson", controlXml("K", {c.target}) + controlXml("V", {{"B", "Voltage"}}));
            auto& controls = *drivers[d]->getControls();
            for (const auto& [property, start] : starts)
                if (property == c.target.property) controls[0]->setValue(start);
            ASSERT_EQ(bindingBlock(*drivers[d], out[d]), "") << what;
            if (d == 0) controls[0]->setValue(c.value);
            controls[1]->setValue(2.0f);
        }
        EXPECT_EQ(bindingBlock(*drivers[0], out[0]), c.message) << what;
        for (int block = 0; block < 3; ++block) {
            ASSERT_EQ(bindingBlock(*drivers[0], out[0]), "") << what;
            ASSERT_EQ(bindingBlock(*drivers[1], out[1]), "") << what;
            EXPECT_EQ(out[0], out[1]) << what << " block " << block;
        }
        // The battery's new 2 V has arrived.
        EXPECT_GT(out[0], 0.6f) << what;
    }
}

// A control's transform may hand the Newton solver's iteration limit any
// number: it is rounded, halves away from zero, and takes effect.
TEST(ControlBinding, MaxIterationsFromAControlIsRounded) {
    auto driver = bindingDriver("NewtonRaphson", controlXml("M", {{"", "Analysis.Solver.MaxIterations"}}));
    const auto circuit = std::dynamic_pointer_cast<qel::Circuit>(driver->getGraph("G"));
    ASSERT_TRUE(circuit);
    const auto* newton = dynamic_cast<const qel::NewtonSolver*>(circuit->getAnalysis()->solver.get());
    ASSERT_NE(newton, nullptr);
    float out = 0.0f;
    for (const auto& [value, iterations] : {std::pair{2.5f, 3}, std::pair{7.49f, 7}, std::pair{0.5f, 1}}) {
        (*driver->getControls())[0]->setValue(value);
        EXPECT_EQ(bindingBlock(*driver, out), "") << value;
        EXPECT_EQ(newton->getMaxIterations(), iterations) << value;
    }
}

// Bypass copies input k to output k: a control on it is refused while the
// description is read when the counts differ, with the text every bypassed
// block would otherwise fail with; with equal counts it is taken.
TEST(ControlBinding, BypassNeedsAsManyInputsAsOutputs) {
    const std::string refusal =
        "Circuit:doBypass: number of inputs does not match the number of outputs. Circuit Name: G";
    for (const std::string name : {"Bypass", "Bypass_2", "_Bypass"})
        EXPECT_EQ(messageOf([&] { bindingDriver("Linear", controlXml("K", {{"", name}})); }), refusal) << name;
    EXPECT_EQ(messageOf([&] { bindingDriver("Linear", controlXml("K", {{"", "Off"}})); }), "<no exception>");
    auto matched = readCircuit(systemXml(circuitGraph(
        "G", systemInputs(1) + element("VoltageInputSource", "V", {"in", "GND"}, "InputNumber=\"0\"") +
                 element("Resistor", "R", {"in", "out"}, "Resistance=\"1\"") +
                 element("Resistor", "R2", {"out", "GND"}, "Resistance=\"1\"") + outputs({"out"}) +
                 "<Analysis Type=\"DC\"><Solver Type=\"Linear\"/></Analysis>")));
    EXPECT_EQ(messageOf([&] { matched->checkControlledProperty("Bypass"); }), "<no exception>");
    // Bypass set by the description itself is refused when the circuit starts.
    auto described = readCircuit(description("Linear"));
    described->propertiesChanged({{"Bypass", "true"}});
    EXPECT_EQ(messageOf([&] { described->init(); }), refusal);
}

} // namespace
