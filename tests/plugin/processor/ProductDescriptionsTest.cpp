/*
 * Tests that the two descriptions returned by ProductDescriptions match the XML files in the
 * source tree byte for byte, parse as XML with a System root, and declare the expected panel,
 * graphs, elements, connections, rates and controls. Shared helpers load text with pugixml,
 * flatten a node's attributes into "Name=value" text, read source files under
 * BuildFolders::source(), and look up table rows by name. The UI description is checked both
 * through qel::ui::UIConfigParser and as raw XML. The system tests share a fixture that parses the
 * system description for each test and lists its graphs in document order. Most checks compare
 * whole flattened strings, so a mismatch shows the full differing row.
 */
#include "plugin/processor/ProductDescriptions.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/QELException.h"
#include "engine/ui/UIConfigParser.h"
#include "tests/support/BuildFolders.h"

namespace {

// Prefix each description must begin with; it is checked with rfind at position 0, so not even a
// byte-order mark or whitespace may come before it.
const char* const declaration = "<?xml version=\"1.0\"?>";

// A parse failure is a non-fatal expectation, so the calling test goes on with whatever pugixml
// built; the offset in the message points at where parsing stopped.
pugi::xml_document load(const std::string& text) {
    pugi::xml_document document;
    const pugi::xml_parse_result result = document.load_string(text.c_str());
    EXPECT_TRUE(result) << result.description() << " at offset " << result.offset;
    return document;
}

// Attributes are joined in document order with single spaces, so a reordered attribute changes the
// text; a node without attributes, or a null node from a child lookup that found nothing, gives
// the empty string.
std::string attributesText(const pugi::xml_node& node) {
    std::string text;
    for (const pugi::xml_attribute& attribute : node.attributes()) {
        if (!text.empty()) text += ' ';
        text += std::string(attribute.name()) + "=" + attribute.value();
    }
    return text;
}

// The file is read in binary so line endings are not translated and the comparison stays
// byte-exact; when BuildFolders::missing reports a problem the failure is recorded but reading
// still goes ahead, and a stream that failed to open yields an empty string.
std::string fileText(const std::string& relativePath) {
    const std::filesystem::path path = BuildFolders::source() / relativePath;
    const std::string missing = BuildFolders::missing(path, "source file");
    if (!missing.empty()) ADD_FAILURE() << missing;
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The names of a table's rows, to hold against the names a description
// declares: a row missing, or a control without a row, shows by name.
template <typename Row, std::size_t n>
std::vector<std::string> rowNames(const Row (&rows)[n]) {
    std::vector<std::string> names;
    for (const Row& row : rows) names.push_back(row.name);
    return names;
}

// The table's row for a name, or null.
template <typename Row, std::size_t n>
const Row* rowNamed(const Row (&rows)[n], const std::string& name) {
    // Linear search by name in which the first matching row wins; the comparison goes through
    // std::string, so the row's C string is compared by content.
    for (const Row& row : rows)
        if (name == row.name) return &row;
    return nullptr;
}

// ------------------------------------------------------------ both texts

TEST(ProductDescriptions, AreTheXmlFilesByteForByte) {
    // Holds the embedded texts to the XML files themselves, so any edit to one without the other
    // fails here.
    EXPECT_EQ(ProductDescriptions::systemDescription(), fileText("plugin/processor/QuorvexSystem.xml"));
    EXPECT_EQ(ProductDescriptions::uiDescription(), fileText("plugin/processor/QuorvexUI.xml"));
}

TEST(ProductDescriptions, StartWithAPlainDeclarationAndParse) {
    // The loop takes the addresses of the returned strings, so both functions must return lvalues.
    for (const std::string* text : {&ProductDescriptions::systemDescription(), &ProductDescriptions::uiDescription()}) {
        EXPECT_EQ(text->rfind(declaration, 0), 0u);
        // An embedded NUL would hide the rest of the text, because load_string reads only up to
        // the first NUL.
        EXPECT_EQ(text->find('\0'), std::string::npos);
        const pugi::xml_document document = load(*text);
        // The UI description has a System root as well, not only the system description.
        EXPECT_STREQ(document.document_element().name(), "System");
    }
}

// ------------------------------------------------------- UI description

TEST(ProductUIDescription, ReadsIntoOnePanelOfTheProductsControls) {
    // One row per panel control; value is compared exactly as a float, and image is empty for a
    // control without an Image property.
    struct Expected {
        const char* name;
        float value;
        bool uiOnly;
        bool readOnly;
        const char* image;
        const char* type;
        int x, y, width, height;
    };
    // Rows follow the XML's control order (OutR before OutL, DonateButton last), because the names
    // are compared as one ordered list and each id must equal its position.
    static const Expected expected[] = {
        {"InputGainL", 0.5f, false, false, "chicken.png", "CAnimKnob", 25, 585, 55, 55},
        {"InputGainR", 0.5f, false, false, "chicken.png", "CAnimKnob", 137, 585, 55, 55},
        {"BassLiftL", 0.0f, false, false, "bass-lift.png", "COnOffButton", 34, 527, 35, 35},
        {"BassLiftR", 0.0f, false, false, "bass-lift.png", "COnOffButton", 146, 527, 35, 35},
        {"ClassicPopL", 1.0f, false, false, "classic-pop.png", "COnOffButton", 18, 481, 70, 32},
        {"ClassicPopR", 1.0f, false, false, "classic-pop.png", "COnOffButton", 128, 481, 70, 32},
        {"BassL", 0.5f, false, false, "chicken.png", "CAnimKnob", 25, 400, 55, 55},
        {"BassR", 0.5f, false, false, "chicken.png", "CAnimKnob", 137, 400, 55, 55},
        {"PeakL", 0.5f, false, false, "chicken.png", "CAnimKnob", 25, 307, 55, 55},
        {"PeakR", 0.5f, false, false, "chicken.png", "CAnimKnob", 137, 307, 55, 55},
        {"HighL", 0.5f, false, false, "chicken.png", "CAnimKnob", 25, 214, 55, 55},
        {"HighR", 0.5f, false, false, "chicken.png", "CAnimKnob", 137, 214, 55, 55},
        {"Mix", 1.0f, false, false, "vintage.png", "CAnimKnob", 273, 304, 60, 60},
        {"Mode", 0.5f, false, false, "Horizontal3PSwitch.png", "CHorizontalSwitch", 350, 314, 60, 40},
        {"OutR", 0.5f, false, false, "big-slider.png", "CAnimKnob", 337, 376, 90, 270},
        {"OutL", 0.5f, false, false, "big-slider.png", "CAnimKnob", 256, 376, 90, 270},
        {"VUL", 0.5f, true, true, "VU.png", "QELVUMeter", 28, 13, 160, 160},
        {"VUR", 0.5f, true, true, "VU.png", "QELVUMeter", 261, 13, 160, 160},
        {"DonateButton", 0.5f, true, false, "", "DonateButton", 294, 207, 0, 0},
    };

    std::istringstream stream(ProductDescriptions::uiDescription());
    qel::ui::UIConfigParser parser;
    std::shared_ptr<qel::ui::UIPanelList> panels;
    try {
        // A QELException from the parser becomes a test failure carrying its message; FAIL returns
        // from the test, so panels is never dereferenced after a failed parse.
        panels = parser.parse(stream);
    } catch (const qel::QELException& e) {
        FAIL() << e.getMessage();
    }
    // ASSERT stops the test here, so front() is never called on an empty list.
    ASSERT_EQ(panels->size(), 1u);
    const qel::ui::UIPanel& panel = *panels->front();
    EXPECT_EQ(panel.name, "Panel1");
    EXPECT_EQ(panel.background, "background.png");
    EXPECT_TRUE(panel.isDefault);
    std::vector<std::string> names;
    for (const auto& control : *panel.controls) names.push_back(control->name);
    // Comparing the whole ordered name list reports a missing, extra or moved control in one diff.
    EXPECT_EQ(names, rowNames(expected)) << "the UI controls of plugin/processor/QuorvexUI.xml, in their order, "
                                            "against the rows of this test";

    for (std::size_t i = 0; i < panel.controls->size(); ++i) {
        const qel::ui::UIControl& control = *(*panel.controls)[i];
        // Rows are found by name, not by index, so after an order mismatch each control that has a
        // row still gets its fields checked; a control without a row is skipped.
        const Expected* want = rowNamed(expected, control.name);
        if (want == nullptr) continue;
        SCOPED_TRACE(want->name);
        EXPECT_EQ(control.id, static_cast<int>(i));
        // Exact float equality holds because 0.0, 0.5 and 1.0 are exactly representable.
        EXPECT_EQ(control.value.load(), want->value);
        EXPECT_EQ(control.uiOnly, want->uiOnly);
        EXPECT_EQ(control.readOnly, want->readOnly);
        EXPECT_EQ(control.image, want->image);
        EXPECT_EQ(control.controlType, want->type);
        EXPECT_EQ(control.x, want->x);
        EXPECT_EQ(control.y, want->y);
        EXPECT_EQ(control.width, want->width);
        EXPECT_EQ(control.height, want->height);
        // Only Mode sets NumberOfImages and HeightOfOneImage (3 images of height 40 in its 60x40
        // area); every other control is expected to carry -1 and -1.0 there.
        const bool isMode = control.name == "Mode";
        EXPECT_EQ(control.numberOfImages, isMode ? 3 : -1);
        EXPECT_EQ(control.heightOfOneImage, isMode ? 40.0 : -1.0);
    }

    // The last control is DonateButton, as the table order requires; at() throws if it has no URL
    // property, and the absent Image, Width and Height are why its row has an empty image and zero
    // sizes.
    const qel::ui::UIControl& donate = *panel.controls->back();
    EXPECT_FALSE(donate.properties.at("URL").empty());
    EXPECT_EQ(donate.properties.count("Image"), 0u);
    EXPECT_EQ(donate.properties.count("Width"), 0u);
    EXPECT_EQ(donate.properties.count("Height"), 0u);
}

TEST(ProductUIDescription, WritesControlAttributesInTheirOrder) {
    // Raw XML keeps what the parser hides: attribute order and literal value text, e.g. VUL writes
    // Value=0.50 where the others write 0.5.
    const pugi::xml_document document = load(ProductDescriptions::uiDescription());
    // select_node returns only the first match, so only the first panel is checked here.
    const pugi::xml_node panel = document.select_node("/System/Panels/Panel").node();
    EXPECT_EQ(attributesText(panel), "Name=Panel1 Background=background.png");
    std::map<std::string, std::string> controls;
    for (const pugi::xml_node& control : panel.child("UIControls").children("Control")) {
        // Keyed by Name, so a duplicated name keeps the last control; operator[] on an absent name
        // gives an empty string, which makes the expectations below fail visibly.
        controls[control.attribute("Name").value()] =
            attributesText(control) + " / " + attributesText(control.child("Properties"));
    }
    // Properties keep their own order: for Mode, NumberOfImages and HeightOfOneImage sit between Y
    // and Width.
    EXPECT_EQ(controls["Mode"], "Name=Mode DisplayName=Mode Value=0.5 / Image=Horizontal3PSwitch.png "
                            "UIControlType=CHorizontalSwitch X=350 Y=314 NumberOfImages=3 HeightOfOneImage=40 "
                            "Width=60 Height=40");
    EXPECT_EQ(controls["VUL"], "Name=VUL DisplayName=Vu UIOnly=true ReadOnly=true Value=0.50 / Image=VU.png "
                            "UIControlType=QELVUMeter X=28 Y=13 Width=160 Height=160");
    EXPECT_EQ(controls["OutR"], "Name=OutR DisplayName=OutR Value=0.5 / Image=big-slider.png UIControlType=CAnimKnob "
                            "X=337 Y=376 Width=90 Height=270");
}

// --------------------------------------------------- system description

class ProductSystemDescription : public ::testing::Test {
protected:
    // Member initializers run in declaration order, so document is parsed before root reads its
    // element; swapping the two declarations would leave root null.
    pugi::xml_document document = load(ProductDescriptions::systemDescription());
    pugi::xml_node root = document.document_element();

    std::vector<pugi::xml_node> graphs() const {
        std::vector<pugi::xml_node> result;
        // XPath results come back in document order, which the row tables below rely on.
        for (const pugi::xpath_node& node : document.select_nodes("/System/Graphs/Graph")) result.push_back(node.node());
        return result;
    }
};

TEST_F(ProductSystemDescription, HasGraphsOutputsAndControlsInThatOrder) {
    std::vector<std::string> children;
    // pugixml's default parse keeps neither comments nor whitespace-only text, so these children
    // are the root's elements only.
    for (const pugi::xml_node& child : root.children()) children.push_back(child.name());
    EXPECT_EQ(children, (std::vector<std::string>{"Graphs", "Outputs", "Controls"}));
}

TEST_F(ProductSystemDescription, DeclaresTheProductsGraphs) {
    struct Expected {
        const char* name;
        const char* multiplier; // nullptr: no attribute
        const char* inputs;     // Graph:Node, ...
        const char* outputs;    // Name<-Element.Port or Name<-Element#Index
        const char* numberOfInputs;
    };
    // Rows in graph document order: the left chain runs Gain, BassLift, Interpolator, EQ,
    // TubeStage, Decimator, DC block, carrying both iir and fir paths; the right chain carries
    // only the fir path.
    static const Expected expected[] = {
        {"GainL", nullptr, "System:0", "gain<-InputGain.out", nullptr},
        {"BassLiftL", nullptr, "GainL:gain", "lift<-BassLift.out", nullptr},
        {"InterpolatorL", "4.0", "BassLiftL:lift", "iir<-iir.out fir<-wsi.out", "1"},
        {"EQL", nullptr, "InterpolatorL:iir InterpolatorL:fir", "out<-High.out", nullptr},
        {"TubeStageL", nullptr, "EQL:out", "out<-TubeStage#0", nullptr},
        {"DecimatorL", "0.25", "TubeStageL:out", "iir<-1.out fir<-12.out", "1"},
        {"DC blockL", nullptr, "DecimatorL:iir DecimatorL:fir", "out<-Gain#0", "2"},
        {"GainR", nullptr, "System:1", "gain<-InputGain.out", nullptr},
        {"BassLiftR", nullptr, "GainR:gain", "lift<-BassLift.out", nullptr},
        {"InterpolatorR", "4.0", "BassLiftR:lift", "fir<-wsi.out", "1"},
        {"EQR", nullptr, "InterpolatorR:fir", "out<-High.out", nullptr},
        {"TubeStageR", nullptr, "EQR:out", "out<-TubeStage#0", nullptr},
        {"DecimatorR", "0.25", "TubeStageR:out", "fir<-12.out", "1"},
        {"DC blockR", nullptr, "DecimatorR:fir", "out<-Gain#0", "2"},
        {"DryWetVolumeL", nullptr, "System:0 DC blockL:out", "out<-Volume.out", nullptr},
        {"DryWetVolumeR", nullptr, "System:1 DC blockR:out", "out<-Volume.out", nullptr},
        {"VUL", nullptr, "DryWetVolumeL:out", "vu<-VU.out", nullptr},
        {"VUR", nullptr, "DryWetVolumeR:out", "vu<-VU.out", nullptr},
    };

    const auto nodes = graphs();
    // ASSERT keeps expected[g] in range in the loop below.
    ASSERT_EQ(nodes.size(), std::size(expected));
    for (std::size_t g = 0; g < nodes.size(); ++g) {
        const pugi::xml_node graph = nodes[g];
        const Expected& want = expected[g];
        SCOPED_TRACE(want.name);
        EXPECT_STREQ(graph.attribute("Name").value(), want.name);
        EXPECT_STREQ(graph.attribute("Type").value(), "DSP");
        if (want.multiplier) {
            EXPECT_STREQ(graph.attribute("Multiplier").value(), want.multiplier);
        } else {
            // A missing attribute is a null attribute, which converts to false.
            EXPECT_FALSE(graph.attribute("Multiplier"));
        }

        std::string inputs;
        for (const pugi::xpath_node& input : graph.select_nodes("./Inputs/Input")) {
            if (!inputs.empty()) inputs += ' ';
            // Inputs are flattened as Graph:Node in document order, e.g. EQL gives
            // "InterpolatorL:iir InterpolatorL:fir".
            inputs += std::string(input.node().attribute("Graph").value()) + ":" + input.node().attribute("Node").value();
        }
        EXPECT_EQ(inputs, want.inputs);

        std::string outputs;
        for (const pugi::xpath_node& selected : graph.select_nodes("./Output/Node")) {
            const pugi::xml_node node = selected.node();
            if (!outputs.empty()) outputs += ' ';
            outputs += std::string(node.attribute("Name").value()) + "<-" + node.attribute("Element").value();
            // With a Port attribute the source prints as Element.Port, otherwise as Element#Index,
            // e.g. "out<-TubeStage#0"; an absent Index prints as an empty value after "#".
            outputs += node.attribute("Port") ? std::string(".") + node.attribute("Port").value()
                                              : std::string("#") + node.attribute("Index").value();
        }
        EXPECT_EQ(outputs, want.outputs);

        // NumberOfInputs is a child element holding text, not an attribute; when absent the null
        // node converts to false.
        const pugi::xml_node numberOfInputs = graph.child("NumberOfInputs");
        if (want.numberOfInputs) {
            EXPECT_STREQ(numberOfInputs.text().get(), want.numberOfInputs);
        } else {
            EXPECT_FALSE(numberOfInputs);
        }
    }
}

TEST_F(ProductSystemDescription, DeclaresEveryElementWithItsPropertiesAndInputs) {
    // Per graph: "Type Name [properties in document order] port<-source ...".
    const std::string wsi = "[RelativeCornerFrequency=0.485 Factor=4 Order=44 Attenuation=48 Off=false]";
    const std::string iir = "[RelativeCornerFrequency=0.485 Factor=4 Order=2 Type=Butterworth Cascade=4 Off=true]";
    const std::string bass = "[Type=LowShelf B=0.0|0.0|0.0 A=0.0|0.0 Gain=0 Frequency=500 Q=0.6]";
    const std::string peak = "[Type=Peaking B=0.0|0.0|0.0 A=0.0|0.0 Gain=0 Frequency=5000 Q=0.707]";
    // Cut before the frequency value because the left High shelf sits at 7000 and the right one at
    // 3000.
    const std::string high = "[Type=HighShelf B=0.0|0.0|0.0 A=0.0|0.0 Gain=0 Frequency=";
    const std::string lift = "BiQuad BassLift [Type=LowShelf B=0.0|0.0|0.0 A=0.0|0.0 Gain=10 Frequency=80 Q=0.55] in<-Graph:0";
    const std::string inputGain = "Gain InputGain [Gain=1.0 InputIndex=0] in<-Graph:0";
    const std::string tube = "LookupTableFilter TubeStage [] in<-Graph:0";
    const std::string dcBlock = "FirstOrderIIR DC block [A=-0.9995 B=1.0|-1.0]";
    const std::string dcGain = "Gain Gain [Gain=0.0034 InputIndex=0] in<-DC block:out";
    // A two-input switch at position 1, used where a graph receives both the iir and the fir path
    // (EQL, DC blockL); the single-input right graphs have no switch and wire their first element
    // straight to Graph:0.
    const std::string inSwitch = "Switch S [NumberOfInputs=2 Position=1] in_0<-Graph:0 in_1<-Graph:1";
    const std::vector<std::string> dryWet = {"DelayLine Dry [Taps=11] in<-Graph:0",
                                             "Mixer Mix [Faders=0.0|1.0] in_0<-Dry:out_0 in_1<-Graph:1",
                                             "Gain Volume [Gain=1 InputIndex=0] in<-Mix:out"};
    const std::vector<std::string> vu = {"VUMeterFilter VU [Gain=1.0 ZerodB=-18] in<-Graph:0"};

    // One inner list per graph, in graphs() order; dryWet and vu serve both channels because the
    // left and right texts are identical.
    const std::vector<std::vector<std::string>> expected = {
        {inputGain},
        {lift},
        {"IirInterpolator iir " + iir + " in<-Graph:0", "WindowedSincInterpolator wsi " + wsi + " in<-Graph:0"},
        {inSwitch, "BiQuad Bass " + bass + " in<-S:out", "BiQuad Peak " + peak + " in<-Bass:out",
         "BiQuad High " + high + "7000 Q=0.6] in<-Peak:out"},
        {tube},
        {"IirDecimator 1 " + iir + " in<-Graph:0", "WindowedSincDecimator 12 " + wsi + " in<-Graph:0"},
        {inSwitch, dcBlock + " in<-S:out", dcGain},
        {inputGain},
        {lift},
        {"WindowedSincInterpolator wsi " + wsi + " in<-Graph:0"},
        {"BiQuad Bass " + bass + " in<-Graph:0", "BiQuad Peak " + peak + " in<-Bass:out",
         "BiQuad High " + high + "3000 Q=0.6] in<-Peak:out"},
        {tube},
        {"WindowedSincDecimator 12 " + wsi + " in<-Graph:0"},
        {dcBlock + " in<-Graph:0", dcGain},
        dryWet,
        dryWet,
        vu,
        vu,
    };

    const auto nodes = graphs();
    ASSERT_EQ(nodes.size(), expected.size());
    for (std::size_t g = 0; g < nodes.size(); ++g) {
        SCOPED_TRACE(nodes[g].attribute("Name").value());
        std::vector<std::string> elements;
        // Only Element children count; an element without Properties prints "[]", as TubeStage
        // does.
        for (const pugi::xml_node& element : nodes[g].children("Element")) {
            std::string text = std::string(element.attribute("Type").value()) + " " + element.attribute("Name").value() +
                               " [" + attributesText(element.child("Properties")) + "]";
            for (const pugi::xpath_node& input : element.select_nodes("./Inputs/Input")) {
                const pugi::xml_node node = input.node();
                // Each source prints as Element:Output, where Element "Graph" means an input of
                // the enclosing graph and Output is its index.
                text += std::string(" ") + node.attribute("Port").value() + "<-" + node.attribute("Element").value() +
                        ":" + node.attribute("Output").value();
            }
            elements.push_back(text);
        }
        EXPECT_EQ(elements, expected[g]);
    }
}

TEST_F(ProductSystemDescription, EveryConnectionNamesSomethingThatExists) {
    // Graph name to the set of output node names it declares, built first so that inputs may name
    // graphs declared later.
    std::map<std::string, std::set<std::string>> outputsOfGraph;
    for (const pugi::xml_node& graph : graphs()) {
        auto& names = outputsOfGraph[graph.attribute("Name").value()];
        for (const pugi::xpath_node& node : graph.select_nodes("./Output/Node")) {
            names.insert(node.node().attribute("Name").value());
        }
    }
    // System sources may only be channels 0 and 1; any other source must be a declared graph that
    // declares that output. The ASSERT returns only from the lambda, so an unknown graph skips the
    // second check (and no empty entry is inserted by operator[]) while the test goes on.
    const auto checkSource = [&](const std::string& graph, const std::string& node) {
        if (graph == "System") {
            EXPECT_TRUE(node == "0" || node == "1") << node;
        } else {
            ASSERT_EQ(outputsOfGraph.count(graph), 1u) << graph;
            EXPECT_EQ(outputsOfGraph[graph].count(node), 1u) << graph << ":" << node;
        }
    };

    for (const pugi::xml_node& graph : graphs()) {
        SCOPED_TRACE(graph.attribute("Name").value());
        for (const pugi::xpath_node& input : graph.select_nodes("./Inputs/Input")) {
            checkSource(input.node().attribute("Graph").value(), input.node().attribute("Node").value());
        }
        // Element inputs taken from "Graph" must use an index below this count; EQL has two
        // inputs, so Graph:0 and Graph:1 both pass there.
        const auto graphInputs = graph.select_nodes("./Inputs/Input").size();
        std::set<std::string> elementNames;
        for (const pugi::xml_node& element : graph.children("Element")) {
            // Element names must be unique within a graph; insert().second is false on a
            // duplicate.
            EXPECT_TRUE(elementNames.insert(element.attribute("Name").value()).second);
        }
        // Sources are checked against the full name set gathered above, so an element may name one
        // declared after it; stoul throws if an Output is not numeric.
        for (const pugi::xml_node& element : graph.children("Element")) {
            for (const pugi::xpath_node& selected : element.select_nodes("./Inputs/Input")) {
                const pugi::xml_node input = selected.node();
                const std::string source = input.attribute("Element").value();
                if (source == "Graph") {
                    EXPECT_LT(std::stoul(input.attribute("Output").value()), graphInputs);
                } else {
                    EXPECT_EQ(elementNames.count(source), 1u) << source;
                }
            }
        }
        // Each output node must name an element of its own graph.
        for (const pugi::xpath_node& node : graph.select_nodes("./Output/Node")) {
            EXPECT_EQ(elementNames.count(node.node().attribute("Element").value()), 1u);
        }
    }
    std::vector<std::string> systemOutputs;
    for (const pugi::xpath_node& output : document.select_nodes("/System/Outputs/Output")) {
        checkSource(output.node().attribute("Graph").value(), output.node().attribute("Node").value());
        systemOutputs.push_back(std::string(output.node().attribute("Graph").value()) + ":" +
                                output.node().attribute("Node").value());
    }
    EXPECT_EQ(systemOutputs,
              (std::vector<std::string>{"DryWetVolumeL:out", "DryWetVolumeR:out", "VUL:vu", "VUR:vu"}));
}

TEST_F(ProductSystemDescription, OversampledStretchRunsAtFourTimesTheHostRate) {
    // Rate of what each graph receives: 1 from the system inputs, otherwise
    // the delivering graph's rate times its multiplier.
    std::map<std::string, double> multiplier;
    std::map<std::string, std::vector<std::string>> sources;
    for (const pugi::xml_node& graph : graphs()) {
        const std::string name = graph.attribute("Name").value();
        // A missing Multiplier means 1.0; the interpolators declare 4.0 and the decimators 0.25.
        multiplier[name] = graph.attribute("Multiplier") ? std::strtod(graph.attribute("Multiplier").value(), nullptr)
                                                         : 1.0;
        for (const pugi::xpath_node& input : graph.select_nodes("./Inputs/Input")) {
            sources[name].push_back(input.node().attribute("Graph").value());
        }
    }
    std::map<std::string, double> inputRate;
    // Fixed-point pass: each sweep gives a rate to every graph whose sources all have one, until
    // every graph with a multiplier is rated.
    while (inputRate.size() < multiplier.size()) {
        const std::size_t before = inputRate.size();
        for (const auto& [name, from] : sources) {
            if (inputRate.count(name)) continue;
            double rate = 0.0;
            bool known = true;
            for (const std::string& source : from) {
                // A source delivers its own input rate times its multiplier: System gives 1.0, a
                // rated graph gives input rate times multiplier, and -1.0 marks a source not yet
                // rated.
                const double r = source == "System" ? 1.0
                                 : inputRate.count(source) ? inputRate[source] * multiplier[source]
                                                           : -1.0;
                if (r < 0.0) {
                    known = false;
                    break;
                }
                // Zero means no source rated yet, so the first source sets the rate and each later
                // one must agree; DryWetVolumeL is fed at 1.0 by System and at 1.0 × 1 by DC
                // blockL.
                if (rate != 0.0) {
                    EXPECT_EQ(r, rate) << name << " is fed at two rates";
                }
                rate = r;
            }
            if (known) inputRate[name] = rate;
        }
        // A sweep that rates nothing new means the remaining graphs wait on one another, so
        // looping again could never finish.
        ASSERT_GT(inputRate.size(), before) << "graphs feed one another in a cycle";
    }
    // The interpolators take the host rate and deliver four times it; the
    // decimators take four times the host rate and deliver the host rate.
    const std::set<std::string> fourTimesIn = {"EQL", "EQR", "TubeStageL", "TubeStageR", "DecimatorL", "DecimatorR"};
    const std::set<std::string> fourTimesOut = {"InterpolatorL", "InterpolatorR", "EQL", "EQR", "TubeStageL",
                                                "TubeStageR"};
    // Trace for the left chain: GainL and BassLiftL take 1; InterpolatorL takes 1 and delivers 4;
    // EQL and TubeStageL take and deliver 4; DecimatorL takes 4 and delivers 4 × 0.25 = 1. Exact
    // double comparison holds because these products are exact.
    for (const auto& [name, rate] : inputRate) {
        EXPECT_EQ(rate, fourTimesIn.count(name) ? 4.0 : 1.0) << name;
        EXPECT_EQ(rate * multiplier[name], fourTimesOut.count(name) ? 4.0 : 1.0) << name;
    }
}

TEST_F(ProductSystemDescription, DeclaresTheControlsAndTheirTargets) {
    struct Expected {
        const char* name;
        const char* displayName;
        const char* value;
        const char* targets; // Name@Graph/Element, ...
    };
    // An empty part after "/" means the Property has no Element attribute; Mix targets properties
    // 0 and 1 of both Mix elements, and VolumeL and VolumeR carry the display names OutL and OutR.
    static const Expected expected[] = {
        {"InputGainL", "InputGainL", "0.5", "Gain@GainL/InputGain"},
        {"InputGainR", "InputGainR", "0.5", "Gain@GainR/InputGain"},
        {"BassLiftL", "BassLiftL", "0.0", "Bypass@BassLiftL/"},
        {"BassLiftR", "BassLiftR", "0.0", "Bypass@BassLiftR/"},
        {"BassL", "BassL", "0.5", "Gain@EQL/Bass"},
        {"PeakL", "PeakL", "0.5", "Gain@EQL/Peak"},
        {"HighL", "HighL", "0.5", "Gain@EQL/High"},
        {"BassR", "BassR", "0.5", "Gain@EQR/Bass"},
        {"PeakR", "PeakR", "0.5", "Gain@EQR/Peak"},
        {"HighR", "HighR", "0.5", "Gain@EQR/High"},
        {"Mix", "Mix", "1.0", "0@DryWetVolumeL/Mix 1@DryWetVolumeL/Mix 0@DryWetVolumeR/Mix 1@DryWetVolumeR/Mix"},
        {"VolumeL", "OutL", "0.5", "Gain@DryWetVolumeL/Volume"},
        {"VolumeR", "OutR", "0.5", "Gain@DryWetVolumeR/Volume"},
        {"Mode", "Mode", "0.5",
         "Off@GainR/ Off@InterpolatorR/wsi Off@BassLiftR/ Off@EQR/ Off@TubeStageR/ Off@DecimatorR/12 "
         "Off@DC blockR/ Off@DryWetVolumeR/ Off@VUR/"},
        {"ClassicPopL", "ClassicPopL", "1.0", "Frequency@EQL/High"},
        {"ClassicPopR", "ClassicPopR", "1.0", "Frequency@EQR/High"},
    };

    const auto controls = document.select_nodes("/System/Controls/Control");
    std::vector<std::string> names;
    for (const pugi::xpath_node& control : controls) names.push_back(control.node().attribute("Name").value());
    EXPECT_EQ(names, rowNames(expected)) << "the controls of plugin/processor/QuorvexSystem.xml, in their order, "
                                            "against the rows of this test";
    // Counts every property of each control that has a row, to hold against the number of targets
    // the table lists.
    std::size_t targetCount = 0;
    for (const pugi::xpath_node& selectedControl : controls) {
        const pugi::xml_node control = selectedControl.node();
        const Expected* found = rowNamed(expected, control.attribute("Name").value());
        if (found == nullptr) continue;
        const Expected& want = *found;
        SCOPED_TRACE(want.name);
        // The exact attribute text, so any extra attribute on a control, or a change in order,
        // fails.
        EXPECT_EQ(attributesText(control),
                  std::string("Name=") + want.name + " DisplayName=" + want.displayName + " Value=" + want.value);
        EXPECT_FALSE(control.child("UIProperties"));
        std::string targets;
        for (const pugi::xpath_node& selected : control.select_nodes("./Properties/Property")) {
            const pugi::xml_node property = selected.node();
            // Failing for any property that has a Type attribute, whatever its value.
            EXPECT_FALSE(property.attribute("Type")) << "every target is scalar";
            if (!targets.empty()) targets += ' ';
            targets += std::string(property.attribute("Name").value()) + "@" + property.attribute("Graph").value() +
                       "/" + property.attribute("Element").value();
            ++targetCount;
        }
        EXPECT_EQ(targets, want.targets);
    }
    // One "@" per target listed.
    std::size_t listedTargets = 0;
    // The table side of the tally counts one "@" per listed target; the Mix row alone contributes
    // 4 and the Mode row 9.
    for (const Expected& want : expected) {
        const std::string listed = want.targets;
        listedTargets += static_cast<std::size_t>(std::count(listed.begin(), listed.end(), '@'));
    }
    EXPECT_EQ(targetCount, listedTargets) << "the targets of the description against those listed here";
}

} // namespace
