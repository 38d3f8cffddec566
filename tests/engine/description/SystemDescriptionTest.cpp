// The system description reader with its DSP graph and controls readers,
// read through the driver as the processor does.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "engine/core/Control.h"
#include "engine/core/Driver.h"
#include "engine/description/NewParser.h"
#include "engine/core/Property.h"
#include "engine/elements/Gain.h"
#include "tests/engine/core/DSPGraphTestSupport.h"

namespace {

using namespace fake;
using qel::scalar;
using Indices = std::vector<int32_t>;

// Builds a parser with the fake element registry and parses the text. It returns the parser so its
// index tables can be inspected. A parse failure propagates out as the reader's exception.
std::shared_ptr<qel::NewParser> read(const std::string& xml) {
    auto parser = std::make_shared<qel::NewParser>();
    parser->setDSPElementFactory(fake::registry());
    std::istringstream stream(xml);
    parser->parse(stream);
    return parser;
}

// Copies each row of an index table, whose rows are held by pointer, into a plain vector. A whole
// table then compares in one EXPECT_EQ.
std::vector<Indices> rows(const qel::NewParser::IndexTable& table) {
    std::vector<Indices> result;
    for (const auto& row : table) result.push_back(*row);
    return result;
}

// Pre takes system channels 0 and 1, scales channel 0 by 2 in L and adds channel 1 in Sum. Post
// gains Pre's Mix output. The document also carries an unused NumberOfInputs, an element Half with
// one port left open, Mix given by Index, and Post's Out given both a Port and an out-of-range
// Index 7. Kill's Value "abc" is not a number.
const char* const stereoDocument = R"(<?xml version="1.0"?>
<System>
  <Graphs>
    <Graph Name="Pre" Type="DSP">
      <Properties Bypass="false"/>
      <Inputs><Input Graph="System" Node="0"/></Inputs>
      <Inputs><Input Graph="System" Node="1"/></Inputs>
      <NumberOfInputs>5</NumberOfInputs>
      <Element Type="Scale" Name="L">
        <Properties Factor="2"/>
        <Inputs><Input Port="in" Element="Graph" Output="0"/></Inputs>
      </Element>
      <Element Type="Adder" Name="Sum">
        <Inputs>
          <Input Port="b" Element="Graph" Output="1"/>
          <Input Port="a" Element="L" Output="out"/>
        </Inputs>
      </Element>
      <Element Type="Adder" Name="Half">
        <Inputs><Input Port="b" Element="Sum" Output="out"/></Inputs>
      </Element>
      <Output>
        <Node Name="Left" Element="L" Port="out"/>
        <Node Name="Mix" Element="Sum" Index="0"/>
      </Output>
    </Graph>
    <Graph Name="Post" Type="DSP">
      <Inputs><Input Graph="Pre" Node="Mix"/></Inputs>
      <Element Type="Gain" Name="Vol">
        <Properties Gain="0.5" InputIndex="0"/>
        <Inputs><Input Port="in" Element="Graph" Output="0"/></Inputs>
      </Element>
      <Output><Node Name="Out" Element="Vol" Port="out" Index="7"/></Output>
    </Graph>
  </Graphs>
  <Outputs>
    <Output Graph="Post" Node="Out"/>
    <Output Graph="Pre" Node="Left"/>
    <Output Graph="System" Node="1"/>
  </Outputs>
  <Controls>
    <Control Name="Volume" DisplayName="Out" Value="0.25">
      <UIProperties Image="knob" X="10" Unused="1"/>
      <Properties><Property Name="Gain" Graph="Post" Element="Vol"/></Properties>
    </Control>
    <Control Name="Kill" DisplayName="Kill" Value="abc">
      <Properties>
        <Property Name="Off" Graph="Pre"/>
        <Property Name="Factors" Graph="Pre" Element="L" Type="Vector"/>
      </Properties>
    </Control>
  </Controls>
</System>)";

TEST(SystemDescription, ReadsAStereoDocument) {
    auto parser = read(stereoDocument);
    const auto& graphs = *parser->getGraphs();
    ASSERT_EQ(graphs.size(), 2u);
    EXPECT_EQ(graphs[0]->getName(), "Pre");
    EXPECT_EQ(graphs[0]->getNumberOfInputs(), 2); // Input elements counted, NumberOfInputs ignored
    // Left and Mix give Pre its two output nodes.
    EXPECT_EQ(graphs[0]->getNumberOfOutputs(), 2);
    // Pre's two inputs come from the system, marked -1, on channels 0 and 1. Post's one input is
    // graph 0 (Pre), node 1, which is Mix, Pre's second output node.
    EXPECT_EQ(rows(*parser->getInputGraphs()), (std::vector<Indices>{{-1, -1}, {0}}));
    EXPECT_EQ(rows(*parser->getInputNodes()), (std::vector<Indices>{{0, 1}, {1}}));
    // The system outputs are Post node 0, then Pre node 0 (Left), then system channel 1 passed
    // straight through under graph -1.
    EXPECT_EQ(*parser->getOutputGraphs(), (Indices{1, 0, -1}));
    EXPECT_EQ(*parser->getOutputNodes(), (Indices{0, 0, 1}));

    auto pre = std::dynamic_pointer_cast<qel::DSPGraph>(graphs[0]);
    ASSERT_NE(pre, nullptr);
    // Rows are per element in order L, Sum, Half. Here -1 marks the graph input and -2 an open
    // port. Sum's rows follow port order a, b, not the order written, so a comes from element 0
    // (L) and b from graph input 1. Half's open port a shows -2 with port -1.
    EXPECT_EQ(rows(*pre->getSourceElements()), (std::vector<Indices>{{-1}, {0, -1}, {-2, 1}}));
    EXPECT_EQ(rows(*pre->getSourcePorts()), (std::vector<Indices>{{0}, {0, 1}, {-1, 0}}));
    // Left is L's port out (0), and Mix names Sum through Index 0.
    EXPECT_EQ(*pre->getOutputElements(), (Indices{0, 1}));
    EXPECT_EQ(*pre->getOutputPorts(), (Indices{0, 0}));
    auto post = std::dynamic_pointer_cast<qel::DSPGraph>(graphs[1]);
    // Values from each element's Properties reach the elements: L's factor 2 and Vol's gain 0.5.
    EXPECT_EQ(static_cast<Scale*>(pre->getDSPContext()->getElement("L"))->factor, 2.0f);
    EXPECT_EQ(static_cast<qel::Gain*>(post->getDSPContext()->getElement("Vol"))->getGain(), 0.5f);

    const auto& controls = *parser->getControls();
    ASSERT_EQ(controls.size(), 2u);
    EXPECT_EQ(controls[0]->getName(), "Volume");
    EXPECT_EQ(controls[0]->getDisplayName(), "Out");
    // Controls are numbered in document order from 0.
    EXPECT_EQ(controls[0]->getId(), 0);
    EXPECT_EQ(controls[0]->getValue(), 0.25f);
    // The UIProperties attributes set the image and X. The extra attribute Unused does not fail
    // the read.
    EXPECT_EQ(controls[0]->getImage(), "knob");
    EXPECT_EQ(controls[0]->getX(), 10);
    EXPECT_EQ(controls[1]->getId(), 1);
    // A Value that is not a number reads as 0 instead of failing the parse.
    EXPECT_EQ(controls[1]->getValue(), 0.0f); // "abc"
    const auto& targets = *controls[1]->getProperties();
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_EQ(targets[0]->getName(), "Off");
    EXPECT_EQ(targets[0]->getGraphName(), "Pre");
    // With no Element attribute the element name stays empty. The property's Type defaults to
    // scalar, and "Vector" selects the vector kind.
    EXPECT_EQ(targets[0]->getElementName(), "");
    EXPECT_EQ(targets[0]->getKind(), qel::property_kind::SCALAR);
    EXPECT_EQ(targets[1]->getKind(), qel::property_kind::VECTOR);
    EXPECT_EQ(targets[1]->getElementName(), "L");
}

// Runs the same document through Driver::init, which parses it and resolves each control target.
// It then processes two four-sample blocks to see control values take effect.
TEST(SystemDescription, RunsTheStereoDocumentEndToEnd) {
    auto driver = qel::Driver::create();
    driver->setDSPElementFactory(fake::registry());
    std::istringstream stream(stereoDocument);
    driver->init(stream);
    // The block size matches the four-sample input vectors processed below.
    driver->setMaxBlockSize(4);
    driver->setSamplingRate(48000.0f);

    // Targets are numbered across all controls in order.
    const auto& properties = *driver->getProperties();
    // Volume has one target and Kill has two, so three properties get ids 0, 1 and 2.
    ASSERT_EQ(properties.size(), 3u);
    for (int32_t id = 0; id < 3; ++id) EXPECT_EQ(properties[static_cast<size_t>(id)]->getId(), id);
    // Off names no element, so it resolves to graph Pre with a null element. Factors resolves to
    // L's own instance.
    EXPECT_EQ(properties[1]->getGraph(), driver->getGraph("Pre"));
    EXPECT_EQ(properties[1]->getElement(), nullptr);
    auto pre = std::dynamic_pointer_cast<qel::DSPGraph>(driver->getGraph("Pre"));
    auto* left = static_cast<Scale*>(pre->getDSPContext()->getElement("L"));
    EXPECT_EQ(properties[2]->getElement(), left);

    const std::vector<scalar> x0{1, 2, 3, 4};
    const std::vector<scalar> x1{10, 20, 30, 40};
    driver->process({x0.data(), x1.data()}, 4);
    const auto& outputs = *driver->getOutputs();
    ASSERT_EQ(outputs.size(), 3u);
    // The control values from the description reach their targets in the first block.
    for (size_t s = 0; s < 4; ++s) {
        // At s=0, L gives 2*1=2 and Sum adds 10 for 12. Post then applies the Volume control's
        // 0.25, not the description's 0.5, giving 3.
        EXPECT_EQ(outputs[0][s], 0.25f * (2.0f * x0[s] + x1[s]));
        EXPECT_EQ(outputs[1][s], 2.0f * x0[s]);
    }
    // A system channel routed to a system output is the caller's own input buffer: the pointer
    // itself is compared.
    EXPECT_EQ(outputs[2], x1.data());
    // The vector target has no converted value yet, so nothing was handed on.
    EXPECT_EQ(left->vectorCalls, 0);

    (*driver->getControls())[1]->setValue(1.0f);
    driver->process({x0.data(), x1.data()}, 4);
    EXPECT_TRUE(pre->isOff());
    EXPECT_EQ(left->vectorCalls, 1);
    // With Pre off, Mix is zero, so Post's output is zero too.
    for (size_t s = 0; s < 4; ++s) EXPECT_EQ(outputs[0][s], 0.0f);
}

// One malformed description: a label for the trace, the document text, and the exact message
// Driver::init must throw.
struct Broken {
    const char* label;
    std::string xml;
    std::string message;
};

// A valid graph named A fed from the system, used wherever a case needs one sound graph beside its
// broken part.
const std::string ok = graphXml("A", fromSystem());
const std::string controlsWith(const std::string& control) { return "<Controls>" + control + "</Controls>"; }
// Graph A with one system input, wrapped around the given elements and output nodes, for cases
// that need their own elements.
const std::string elementGraph(const std::string& elements, const std::string& outputs = "") {
    return "<Graph Name=\"A\" Type=\"DSP\"><Inputs>" + fromSystem() + "</Inputs>" + elements + "<Output>" + outputs +
           "</Output></Graph>";
}
// A Scale element named x whose Inputs hold the given text, which may be empty.
const std::string scaleWithInput(const std::string& input) {
    return "<Element Type=\"Scale\" Name=\"x\"><Inputs>" + input + "</Inputs></Element>";
}
// Graph A holding one unconnected Scale x, with the given text as its output nodes.
const std::string scaleTo(const std::string& node) {
    return elementGraph(scaleWithInput(""), node);
}
// A target on x's Factor. Two controls both naming it trigger the driver's duplicate-property
// check.
const std::string scaleControl = "<Property Name=\"Factor\" Graph=\"A\" Element=\"x\"/>";

// The reader's own checks come first and the driver's checks after reading come last. Several
// cases pin which check wins when two apply, such as an unknown element type being reported before
// a missing element name. Multiplier values that are zero, negative, infinite or NaN are all
// rejected the same way as text.
std::vector<Broken> brokenDocuments() {
    return {
        {"empty", "", "Cannot load xml document. Error: No document element found"},
        {"other root", "<Other><Graphs>" + ok + "</Graphs></Other>", "No graphs to parse."},
        {"no graphs", "<System><Graphs/></System>", "No graphs to parse."},
        {"graph without name", systemXml("<Graph Type=\"DSP\"/>"), "Graph name is not specified"},
        {"graph named System", systemXml("<Graph Name=\"System\" Type=\"DSP\"/>"),
         "\"System\" is a reserved graph name."},
        {"graph without type", systemXml("<Graph Name=\"A\"/>"), "Graph type is not specified"},
        {"lower-case type", systemXml("<Graph Name=\"A\" Type=\"dsp\"/>"), "Graph type dsp is not a valid type. Graph: A"},
        {"circuit graph without elements", systemXml("<Graph Name=\"C\" Type=\"MNA\"/>"), "No elements in graph C"},
        {"multiplier abc", systemXml(graphXml("A", fromSystem(), " Multiplier=\"abc\"")),
         "Invalid Graph Multiplier. Graph: A Multiplier: abc"},
        {"multiplier 0", systemXml(graphXml("A", fromSystem(), " Multiplier=\"0\"")),
         "Invalid Graph Multiplier. Graph: A Multiplier: 0"},
        {"multiplier -1", systemXml(graphXml("A", fromSystem(), " Multiplier=\"-1\"")),
         "Invalid Graph Multiplier. Graph: A Multiplier: -1"},
        {"multiplier inf", systemXml(graphXml("A", fromSystem(), " Multiplier=\"inf\"")),
         "Invalid Graph Multiplier. Graph: A Multiplier: inf"},
        {"multiplier nan", systemXml(graphXml("A", fromSystem(), " Multiplier=\"nan\"")),
         "Invalid Graph Multiplier. Graph: A Multiplier: nan"},
        {"input without graph", systemXml(graphXml("A", "<Input Node=\"0\"/>")), "Input without a graph name."},
        {"input from unknown graph", systemXml(graphXml("A", from("Nope"))), "Invalid input graph: Nope"},
        {"input without node", systemXml(graphXml("A", "<Input Graph=\"System\"/>")), "Input without a Node name."},
        {"input from unknown node", systemXml(ok + graphXml("B", from("A", "zz"))), "Cannot find output node zz"},
        {"input from a graph without outputs",
         systemXml(elementGraph(scaleWithInput("")) + graphXml("B", from("A"))), "Cannot find output node out"},
        {"negative system channel", systemXml(graphXml("A", "<Input Graph=\"System\" Node=\"-1\"/>")),
         "Invalid system input channel -1 for graph A"},
        {"output without graph", systemXml(ok, "<Output Node=\"out\"/>"), "Output without a Graph name."},
        {"output from unknown graph", systemXml(ok, output("Nope")), "Invalid system output graph name Nope"},
        {"output without node", systemXml(ok, "<Output Graph=\"A\"/>"), "Output without a Node name."},
        {"output from unknown node", systemXml(ok, output("A", "zz")), "Cannot find output node zz for graph A"},
        {"output from negative channel", systemXml(ok, output("System", "-2")),
         "Invalid system input channel -2 for a system output"},
        {"graph without elements",
         systemXml("<Graph Name=\"A\" Type=\"DSP\"><Properties Off=\"true\"/></Graph>"), "No elements in graph A"},
        {"unknown type before missing name", systemXml(elementGraph("<Element Type=\"Bogus\"/>")),
         "Unknown element type: Bogus"},
        {"element without type", systemXml(elementGraph("<Element Name=\"x\"/>")), "Unknown element type: "},
        {"element without name", systemXml(elementGraph("<Element Type=\"Scale\"/>")),
         "Element name is not specified. Graph: A"},
        {"element with empty name", systemXml(elementGraph("<Element Type=\"Scale\" Name=\"\"/>")),
         "Element name is not specified. Graph: A"},
        {"duplicate element", systemXml(elementGraph(scaleWithInput("") + scaleWithInput(""))),
         "DSPContext: Duplicate element name: x"},
        {"element init fails", systemXml(elementGraph("<Element Type=\"FailingInit\" Name=\"x\"/>")),
         "FailingInit: always fails. FailingInit name=x"},
        {"gain without Gain", systemXml(elementGraph("<Element Type=\"Gain\" Name=\"g\"/>")),
         "Gain is not defined. Gain name=g"},
        {"input without port", systemXml(elementGraph(scaleWithInput("<Input Element=\"Graph\" Output=\"0\"/>"))),
         "Input without a Port name."},
        {"unknown port", systemXml(elementGraph("<Element Type=\"Gain\" Name=\"g\"><Properties Gain=\"1\"/><Inputs>"
                                                "<Input Port=\"In\" Element=\"Graph\" Output=\"0\"/></Inputs></Element>")),
         "Invalid input port name: In. Expected \"in\"."},
        {"input without element", systemXml(elementGraph(scaleWithInput("<Input Port=\"in\" Output=\"0\"/>"))),
         "Input without an Element name."},
        {"input from unknown element",
         systemXml(elementGraph(scaleWithInput("<Input Port=\"in\" Element=\"zz\" Output=\"out\"/>"))),
         "Cannot find input filter with name zz"},
        {"input without output", systemXml(elementGraph(scaleWithInput("<Input Port=\"in\" Element=\"Graph\"/>"))),
         "Input without an Output port."},
        {"graph input beyond the inputs",
         systemXml(elementGraph(scaleWithInput("<Input Port=\"in\" Element=\"Graph\" Output=\"1\"/>"))),
         "Invalid graph input number 1 for element x. Graph: A Number of inputs: 1"},
        {"negative graph input",
         systemXml(elementGraph(scaleWithInput("<Input Port=\"in\" Element=\"Graph\" Output=\"-1\"/>"))),
         "Invalid graph input number -1 for element x. Graph: A Number of inputs: 1"},
        {"unknown source port",
         systemXml(elementGraph(scaleWithInput("<Input Port=\"in\" Element=\"x\" Output=\"o\"/>"))),
         "fake: no output o"},
        {"output node without name", systemXml(scaleTo("<Node Element=\"x\" Port=\"out\"/>")),
         "Output Node without a name."},
        {"output node without element", systemXml(scaleTo("<Node Name=\"out\" Port=\"out\"/>")),
         "Output Node without an Element attribute."},
        {"output node from unknown element", systemXml(scaleTo("<Node Name=\"out\" Element=\"zz\" Port=\"out\"/>")),
         "Cannot find output filter with name zz"},
        {"output node without port or index", systemXml(scaleTo("<Node Name=\"out\" Element=\"x\"/>")),
         "Output Node without a Port or an Index attribute."},
        {"output index beyond the outputs", systemXml(scaleTo("<Node Name=\"out\" Element=\"x\" Index=\"1\"/>")),
         "Invalid output Index 1 for output node out. Graph: A Number of outputs: 1"},
        {"negative output index", systemXml(scaleTo("<Node Name=\"out\" Element=\"x\" Index=\"-1\"/>")),
         "Invalid output Index -1 for output node out. Graph: A Number of outputs: 1"},
        {"iterative without tolerance",
         systemXml("<Graph Name=\"A\" Type=\"DSP\"><Properties ProcessingMethod=\"Iterative\"/></Graph>"),
         "DSPGraph: RelativeTollerance is not defined."},
        {"control without name", systemXml(ok, "", controlsWith("<Control DisplayName=\"c\" Value=\"0\"/>")),
         "Control without a name."},
        {"control without display name", systemXml(ok, "", controlsWith("<Control Name=\"C\" Value=\"0\"/>")),
         "Control without a display name. Control name: C"},
        {"control without value", systemXml(ok, "", controlsWith("<Control Name=\"C\" DisplayName=\"c\"/>")),
         "Control without a Value. Control name: C"},
        {"control without properties",
         systemXml(ok, "", controlsWith("<Control Name=\"C\" DisplayName=\"c\" Value=\"0\"><UIProperties X=\"1\"/></Control>")),
         "Control without properties. Control name: C"},
        {"property without name",
         systemXml(ok, "", controlsWith("<Control Name=\"C\" DisplayName=\"c\" Value=\"0\"><Properties>"
                                        "<Property Graph=\"A\"/></Properties></Control>")),
         "Property without a name."},
        {"property without graph",
         systemXml(ok, "", controlsWith("<Control Name=\"C\" DisplayName=\"c\" Value=\"0\"><Properties>"
                                        "<Property Name=\"P\"/></Properties></Control>")),
         "Property without a graph. Property name: P"},
        {"lower-case property type",
         systemXml(ok, "", controlsWith("<Control Name=\"C\" DisplayName=\"c\" Value=\"0\"><Properties>"
                                        "<Property Name=\"P\" Graph=\"A\" Type=\"vector\"/></Properties></Control>")),
         "Unknown property type vector"},
        // Checks of the driver after reading.
        {"graphs feeding each other", systemXml(graphXml("A", from("B")) + graphXml("B", from("A"))),
         "Graphs do not form a DAG."},
        {"graph feeding itself", systemXml(graphXml("A", from("A"))), "Graphs do not form a DAG."},
        {"disagreeing input rates",
         systemXml(ok + graphXml("B", fromSystem(), " Multiplier=\"1.001\"") + graphXml("C", from("A") + from("B"))),
         "Invalid input multipliers for graphC"},
        {"system output at four times the rate", systemXml(graphXml("A", fromSystem(), " Multiplier=\"4\""), output("A")),
         "Invalid multiplier. Expected 1 but got 4"},
        {"graph without inputs", systemXml("<Graph Name=\"A\" Type=\"DSP\"><Element Type=\"Scale\" Name=\"x\"/></Graph>"),
         "Invalid number of inputs for DSPGraph A, number of inputs: 0"},
        {"one property twice",
         systemXml(ok, "", controlsWith("<Control Name=\"C\" DisplayName=\"c\" Value=\"0\"><Properties>" + scaleControl +
                                        "</Properties></Control><Control Name=\"D\" DisplayName=\"d\" Value=\"0\">"
                                        "<Properties>" + scaleControl + "</Properties></Control>")),
         "Driver: Multiple definitions of the same property. Property name: Factor graph: A element: x"},
        {"property of unknown graph",
         systemXml(ok, "", controlsWith("<Control Name=\"C\" DisplayName=\"c\" Value=\"0\"><Properties>"
                                        "<Property Name=\"Factor\" Graph=\"Nope\"/></Properties></Control>")),
         "Invalid Property: Invalid graph name Nope. Property, name=Factor"},
        {"property of unknown element",
         systemXml(ok, "", controlsWith("<Control Name=\"C\" DisplayName=\"c\" Value=\"0\"><Properties>"
                                        "<Property Name=\"Factor\" Graph=\"A\" Element=\"zz\"/></Properties></Control>")),
         "DSOContext: Cannot find element with name zz"},
    };
}

// Each document goes to a fresh driver. init must throw a QELException with exactly the listed
// text, and it must leave the driver uninitialized.
TEST(SystemDescription, BrokenDocumentsFailWithTheirMessage) {
    for (const Broken& broken : brokenDocuments()) {
        SCOPED_TRACE(broken.label);
        // The live count is taken before the driver exists, so elements it creates and never frees
        // show up as a difference once its scope ends.
        const int before = fake::alive;
        {
            auto driver = qel::Driver::create();
            driver->setDSPElementFactory(fake::registry());
            std::istringstream stream(broken.xml);
            // The placeholder turns a missing exception into a mismatched message, so the trace
            // shows which case did not throw.
            std::string message = "<no exception>";
            try {
                driver->init(stream);
            } catch (const qel::QELException& e) {
                message = e.getMessage();
            }
            EXPECT_EQ(message, broken.message);
            EXPECT_FALSE(driver->isInitialized());
        }
        // Elements created before the failure, or failing themselves, are all released.
        EXPECT_EQ(fake::alive, before);
    }
}

TEST(SystemDescription, ReaderDetails) {
    // A later graph may be named as a source; the later of two graphs of one
    // name wins; "x" as a system channel is channel 0; an empty name is a name.
    auto parser = read(systemXml(graphXml("A", from("B") + "<Input Graph=\"System\" Node=\"x\"/>") +
                                     graphXml("B", fromSystem(3), " Multiplier=\"4x\"") + graphXml("B", fromSystem()) +
                                     graphXml("", fromSystem()),
                                 output("B") + output("")));
    // Graph indices are A=0, the first B=1, the second B=2 and ""=3. A's source B resolves to 2,
    // the later B, and its "x" channel resolves to 0. The first B keeps its own channel 3 in its
    // row.
    EXPECT_EQ(rows(*parser->getInputGraphs()), (std::vector<Indices>{{2, -1}, {-1}, {-1}, {-1}}));
    EXPECT_EQ(rows(*parser->getInputNodes()), (std::vector<Indices>{{0, 0}, {3}, {0}, {0}}));
    // A number followed by other text keeps the number, so "4x" gives 4, while "abc" in the broken
    // cases fails.
    EXPECT_EQ((*parser->getGraphs())[1]->getMultiplier(), 4.0);
    // The system outputs B and "" resolve to 2 and 3, again the later B.
    EXPECT_EQ(*parser->getOutputGraphs(), (Indices{2, 3}));
    // A document with no Controls element gives an empty list, not an error.
    EXPECT_TRUE(parser->getControls()->empty());

    // Port wins over Index; a node may name one element twice.
    auto twice = read(systemXml(elementGraph(scaleWithInput(""), "<Node Name=\"a\" Element=\"x\" Port=\"out\" Index=\"5\"/>"
                                                                 "<Node Name=\"b\" Element=\"x\" Index=\"0\"/>")));
    auto graph = std::dynamic_pointer_cast<qel::DSPGraph>((*twice->getGraphs())[0]);
    // Node a has Port out and Index 5 yet resolves to port 0, so its out-of-range Index raises
    // nothing. Node b reaches the same port through Index 0.
    EXPECT_EQ(*graph->getOutputPorts(), (Indices{0, 0}));
    EXPECT_EQ(*graph->getOutputElements(), (Indices{0, 0}));

    // An element named "Graph" is never a source: "Graph" always means the graph input.
    auto named = read(systemXml(elementGraph("<Element Type=\"Scale\" Name=\"Graph\"/>" +
                                             scaleWithInput("<Input Port=\"in\" Element=\"Graph\" Output=\"0\"/>"))));
    auto namedGraph = std::dynamic_pointer_cast<qel::DSPGraph>((*named->getGraphs())[0]);
    // The second element's input still reads -1, the graph input, although an element is named
    // Graph. The first element, with no inputs, shows -2.
    EXPECT_EQ(rows(*namedGraph->getSourceElements()), (std::vector<Indices>{{-2}, {-1}}));

    // Controls: an empty UIProperties sets nothing; empty Properties means no targets.
    auto controls = read(systemXml(ok, "", "<Controls><Control Name=\"C\" DisplayName=\"c\" Value=\"1.5\">"
                                           "<UIProperties/><Properties/></Control><Control Name=\"D\" DisplayName=\"d\" "
                                           "Value=\"0\"><UIProperties Other=\"1\"/><Properties/></Control></Controls>"));
    const auto& list = *controls->getControls();
    ASSERT_EQ(list.size(), 2u);
    // 1.5 keeps its fraction. An empty Properties gives a control with no targets, unlike a
    // missing Properties, which fails with "Control without properties".
    EXPECT_EQ(list[0]->getValue(), 1.5f);
    EXPECT_TRUE(list[0]->getProperties()->empty());
    // An empty UIProperties, or one with only an unrecognized attribute, sets nothing, so the
    // image count reads -1.
    EXPECT_EQ(list[1]->getNumberOfImages(), -1);
}

// Reads from a path rather than a stream. A missing file fails with pugixml's read error, a broken
// file fails with the reader's message, and a valid file returns its graphs from parse.
TEST(SystemDescription, ReadsFromAFile) {
    // The file lives in the test framework's temporary directory and is rewritten for each stage.
    const std::string path = testing::TempDir() + "quorvex_system_description.xml";
    qel::NewParser missing;
    try {
        missing.parse(path + ".missing");
        FAIL() << "a missing file was read";
    } catch (const qel::QELException& e) {
        EXPECT_EQ(e.getMessage(), "Cannot load xml document. Error: Error reading from file/stream");
    }

    // Each std::ofstream is a temporary, so it is flushed and closed at the end of the statement,
    // before the next parse opens the file.
    std::ofstream(path) << systemXml(elementGraph("<Element Type=\"Gain\" Name=\"g\"><Properties Gain=\"1\"/><Inputs>"
                                                  "<Input Port=\"In\" Element=\"Graph\" Output=\"0\"/></Inputs></Element>"));
    qel::NewParser parser;
    // The port map's InvalidArgumentException arrives as a plain QELException.
    try {
        parser.parse(path);
        FAIL() << "a broken file was read";
    } catch (const qel::InvalidArgumentException&) {
        FAIL() << "the derived class was kept";
    } catch (const qel::QELException& e) {
        EXPECT_EQ(e.getMessage(), "Invalid input port name: In. Expected \"in\".");
    }

    // A Gain with no Inputs still parses: an open port is not a reader error.
    std::ofstream(path) << systemXml(elementGraph("<Element Type=\"Gain\" Name=\"g\"><Properties Gain=\"2\"/></Element>"));
    qel::NewParser good;
    // Parsing from a path returns the list of graphs directly.
    auto graphs = good.parse(path);
    ASSERT_EQ(graphs->size(), 1u);
    EXPECT_EQ((*graphs)[0]->getName(), "A");
    std::remove(path.c_str());
}

} // namespace
