// The circuit reader: what it builds from a graph of Type "MNA", its refusals
// in document order, and circuits run by the driver beside DSP graphs.

#include <gtest/gtest.h>

#include <cmath>

#include "engine/circuit/Analysis.h"
#include "engine/circuit/Resistor.h"
#include "engine/core/Control.h"
#include "engine/core/Driver.h"
#include "tests/engine/ExceptionTestSupport.h"
#include "tests/engine/circuit/CircuitTestSupport.h"

namespace {

using namespace circuittest;
using enginetest::messageOf;

// This DC analysis with a linear solver is shared by graphs that only need some valid analysis.
const std::string dcLinear = "<Analysis Type=\"DC\"><Solver Type=\"Linear\"/></Analysis>";
// A one-ohm resistor from "a" to ground, reused wherever a graph needs one valid element.
const std::string resistor = element("Resistor", "R", {"a", "GND"}, "Resistance=\"1\"");

// Graph C exercises bypass, two system inputs with the source reading input 1, "0" as a ground
// alias, and the Multiplier="2" attribute. It also has an operating-point initial condition, which
// fills dcSolver beside solver, and an unknown solver property that is accepted. Graph D has no
// outputs.
TEST(CircuitParser, BuildsTheCircuitItDescribes) {
    qel::NewParser parser;
    std::istringstream stream(systemXml(
        circuitGraph("C",
                     "<Properties Bypass=\"true\"/>" + systemInputs(2) +
                         element("VoltageInputSource", "V", {"in", "GND"}, "InputNumber=\"1\"") +
                         element("Resistor", "R", {"in", "out"}, "Resistance=\"10\"") +
                         element("Capacitor", "K", {"out", "0"}, "Capacitance=\"1e-6\"") + outputs({"out", "in"}) +
                         "<Analysis Type=\"AC\"><InitialCondition Type=\"OperatingPoint\"><Solver Type=\"Linear\"/>"
                         "</InitialCondition><Solver Type=\"Linear\"><Properties Ignored=\"1\"/></Solver></Analysis>",
                     " Multiplier=\"2\"") +
        circuitGraph("D", resistor + dcLinear)));
    parser.parse(stream);
    // Graphs come back in document order, so index 0 is C.
    auto circuit = std::dynamic_pointer_cast<qel::Circuit>(parser.getGraphs()->at(0));
    ASSERT_NE(circuit, nullptr);
    EXPECT_EQ(circuit->getName(), "C");
    EXPECT_EQ(circuit->getType(), qel::graph_type::CIRCUIT);
    EXPECT_EQ(circuit->getNumberOfInputs(), 2);
    EXPECT_EQ(circuit->getNumberOfOutputs(), 2);
    EXPECT_EQ(circuit->getMultiplier(), 2.0);
    EXPECT_TRUE(circuit->isBypassed());
    EXPECT_EQ(circuit->getMNAContext()->getGraph(), circuit.get());
    // Three components, one for each element: the source, the resistor and the capacitor.
    EXPECT_EQ(circuit->getMNAContext()->getComponents().size(), 3u);
    EXPECT_NE(dynamic_cast<qel::Resistor*>(circuit->getContext()->getElement("R")), nullptr);
    const qel::Analysis& analysis = *circuit->getAnalysis();
    EXPECT_EQ(analysis.analysisType, qel::analysis_type::AC);
    EXPECT_EQ(analysis.initialCondition, qel::initial_condition::OperatingPoint);
    EXPECT_NE(analysis.solver, nullptr);
    EXPECT_NE(analysis.dcSolver, nullptr);
    ASSERT_EQ(parser.getOutputNames().size(), 2u);
    EXPECT_EQ(*parser.getOutputNames()[0], (std::vector<std::string>{"out", "in"}));
    // The entry for graph D is a null pointer, not an empty list.
    EXPECT_EQ(parser.getOutputNames()[1], nullptr); // no outputs
}

// Each body fails at exactly one check. The expected message also shows which check runs first: an
// unknown type is reported before a missing name, and a missing type is reported as an unknown
// empty type. The analysis and solver type names are case-sensitive, so "dc" and "linear" are
// refused.
TEST(CircuitParser, Refusals) {
    struct Case {
        const char* label;
        std::string body;
        std::string message;
    } cases[] = {
        {"no elements", "<Properties Off=\"false\"/>" + dcLinear, "No elements in graph G"},
        {"unknown type before the missing name", "<Element Type=\"Diode\"/>" + dcLinear,
         "Unknown element type: Diode"},
        {"no type", "<Element Name=\"X\"><Node Name=\"a\"/></Element>" + dcLinear, "Unknown element type: "},
        {"no name", "<Element Type=\"Resistor\"><Node Name=\"a\"/></Element>" + dcLinear,
         "Element name is not specified in graph G"},
        {"no nodes", "<Element Type=\"Resistor\" Name=\"R\"><Properties Resistance=\"1\"/></Element>" + dcLinear,
         "Element: R. No Nodes specified."},
        {"node without a name", "<Element Type=\"Resistor\" Name=\"R\"><Node Name=\"a\"/><Node/></Element>" + dcLinear,
         "Element: R. Node without a name."},
        {"component's own check", element("Resistor", "R", {"a", "b"}) + dcLinear,
         "Resistance is not defined. Resistor name=R"},
        {"duplicate name", resistor + resistor + dcLinear, "Duplicate component name: R"},
        {"output node without name", resistor + "<Output><Node/></Output>" + dcLinear, "Output Node without a name."},
        {"no analysis", resistor, "Analysis node is missing in the graph G"},
        {"analysis without type", resistor + "<Analysis/>", "Analysis Type attribute is missing in the graph G"},
        {"analysis type in lower case", resistor + "<Analysis Type=\"dc\"/>",
         "Invalid analysis Type attribute dc in the graph G"},
        {"AC without initial condition", resistor + "<Analysis Type=\"AC\"><Solver Type=\"Linear\"/></Analysis>",
         "InitialCondition node is missing in the graph G"},
        {"initial condition without type", resistor + "<Analysis Type=\"AC\"><InitialCondition/></Analysis>",
         "InitialCondition Type attribute is missing in the graph G"},
        {"unknown initial condition", resistor + "<Analysis Type=\"AC\"><InitialCondition Type=\"Rest\"/></Analysis>",
         "Invalid InitialCondition Type attribute Rest in the graph G"},
        {"operating point without solver",
         resistor + "<Analysis Type=\"AC\"><InitialCondition Type=\"OperatingPoint\"/></Analysis>",
         "InitialCondition Solver is not defined."},
        {"operating point solver without type",
         resistor + "<Analysis Type=\"AC\"><InitialCondition Type=\"OperatingPoint\"><Solver/></InitialCondition>"
                    "</Analysis>",
         "InitialCondition Solver type is not defined."},
        {"no solver", resistor + "<Analysis Type=\"DC\"/>", "Analysis Solver is not defined."},
        {"solver without type", resistor + "<Analysis Type=\"DC\"><Solver/></Analysis>",
         "Analysis Solver type is not defined."},
        {"unknown solver", resistor + "<Analysis Type=\"DC\"><Solver Type=\"linear\"/></Analysis>",
         "Unknown solver type: linear"},
        {"solver properties missing",
         resistor + "<Analysis Type=\"DC\"><Solver Type=\"SimplifiedNewton\"><Properties/></Solver></Analysis>",
         "SimplifiedNewtonSolver: RelativeTollerance is not defined."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // messageOf turns "nothing thrown" into a message the comparison shows. A non-QELException
        // passes through and fails the test as an error.
        EXPECT_EQ(messageOf([&] { readCircuit(systemXml(circuitGraph("G", c.body))); }), c.message);
    }
}

TEST(CircuitParser, AcceptedOddities) {
    // DC ignores an initial condition; "User" is read here and refused by init;
    // an empty output name is read here and refused by the context.
    auto dc = readCircuit(systemXml(circuitGraph(
        "G", resistor + "<Analysis Type=\"DC\"><InitialCondition Type=\"Nonsense\"/><Solver Type=\"Linear\"/></Analysis>")));
    EXPECT_EQ(dc->getAnalysis()->analysisType, qel::analysis_type::DC);
    auto user = readCircuit(systemXml(circuitGraph(
        "G", resistor + "<Analysis Type=\"AC\"><InitialCondition Type=\"User\"/><Solver Type=\"Linear\"/></Analysis>")));
    EXPECT_EQ(user->getAnalysis()->initialCondition, qel::initial_condition::User);
    // An output node with an empty name parses. init refuses it, and the empty name leaves two
    // spaces in the message.
    auto unnamed = readCircuit(systemXml(circuitGraph("G", resistor + "<Output><Node Name=\"\"/></Output>" + dcLinear)));
    EXPECT_EQ(messageOf([&] { unnamed->init(); }), "Output node with name  does not exist.");
}

// System input → Up (four times the rate) → RC circuit → Down (back to the
// host rate). The circuit runs at the raised rate on the raised samples.
std::string oversampledRC() {
    // The Up graph raises the rate by 4 with an interpolator. The RC graph takes Up's output as
    // its single input. The Down graph, with multiplier 0.25, decimates the capacitor voltage back
    // to the host rate.
    return systemXml(
        R"(<Graph Name="Up" Type="DSP" Multiplier="4"><Inputs><Input Graph="System" Node="0"/></Inputs>
             <Element Type="IirInterpolator" Name="up">
               <Properties RelativeCornerFrequency="0.4" Factor="4" Order="2" Type="Butterworth" Cascade="2"/>
               <Inputs><Input Port="in" Element="Graph" Output="0"/></Inputs></Element>
             <Output><Node Name="out" Element="up" Port="out"/></Output></Graph>)" +
            circuitGraph("RC", "<Inputs><Input Graph=\"Up\" Node=\"out\"/></Inputs>" +
                                   element("VoltageInputSource", "Vin", {"in", "GND"}, "InputNumber=\"0\"") +
                                   element("Resistor", "R", {"in", "cap"}, "Resistance=\"1000\"") +
                                   element("Capacitor", "C", {"cap", "GND"}, "Capacitance=\"1e-6\"") +
                                   outputs({"cap"}) + transientFromZero()) +
            R"(<Graph Name="Down" Type="DSP" Multiplier="0.25"><Inputs><Input Graph="RC" Node="cap"/></Inputs>
             <Element Type="IirDecimator" Name="down">
               <Properties RelativeCornerFrequency="0.4" Factor="4" Order="3" Type="Bessel" Cascade="2"/>
               <Inputs><Input Port="in" Element="Graph" Output="0"/></Inputs></Element>
             <Output><Node Name="out" Element="down" Port="out"/></Output></Graph>)",
        "<Output Graph=\"Down\" Node=\"out\"/>");
}

TEST(CircuitInADriver, RunsAtItsGraphsRateBetweenDSPGraphs) {
    std::string xml = oversampledRC();
    const std::string controls =
        "<Controls><Control Name=\"Res\" DisplayName=\"Res\" Value=\"0.5\"><Properties>"
        "<Property Name=\"Resistance\" Graph=\"RC\" Element=\"R\"/></Properties></Control></Controls>";
    // rfind puts the controls just before the last closing System tag.
    xml.insert(xml.rfind("</System>"), controls);
    auto driver = qel::Driver::create();
    std::istringstream stream(xml);
    driver->init(stream);
    // At a 48 kHz host rate and 64-sample blocks, the circuit runs at 192 kHz with blocks of up to
    // 256 samples, as the next checks assert.
    driver->setMaxBlockSize(64);
    driver->setSamplingRate(48000.0f);
    auto circuit = std::dynamic_pointer_cast<qel::Circuit>(driver->getGraph("RC"));
    ASSERT_NE(circuit, nullptr);
    EXPECT_EQ(driver->getInputFactors()[1], 4.0);
    EXPECT_EQ(circuit->getContext()->getSamplingRate(), 192000.0f);
    EXPECT_EQ(circuit->getMaxBlockSize(), 256u);

    std::vector<float> x(64);
    for (size_t n = 0; n < x.size(); ++n) x[n] = static_cast<float>(std::sin(0.3 * double(n)));
    driver->process({x.data()}, x.size());

    // The circuit saw the 256 raised samples: the trapezoidal RC recursion at
    // 192 kHz, k = 2RC·fs, with R as the control set it before the block.
    const float* raised = driver->getGraph("Up")->getResult(0);
    const float* y = circuit->getResult(0);
    // The control value 0.5 sets R to 0.5 Ω, so k = 2·0.5·1e-6·192000 = 0.192. The first output is
    // then raised[0]/1.192, starting from the zero state the transient analysis begins with.
    const double k = 2.0 * 0.5 * 1e-6 * 192000.0;
    double previousY = 0.0, previousX = 0.0;
    for (size_t n = 0; n < 256; ++n) {
        const double expected = ((k - 1.0) * previousY + raised[n] + previousX) / (k + 1.0);
        // ASSERT stops at the first wrong sample rather than reporting all 256. Each later
        // expected value builds on the modelled previous value, not on the circuit's own output.
        ASSERT_NEAR(y[n], expected, 1e-5) << n;
        previousY = expected;
        previousX = raised[n];
    }
    // Only the final output's finiteness is checked, because the decimator's response is not
    // modelled here.
    for (size_t n = 0; n < 64; ++n) EXPECT_TRUE(std::isfinite((*driver->getOutputs())[0][n]));
}

} // namespace
