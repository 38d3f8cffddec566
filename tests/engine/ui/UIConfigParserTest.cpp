/*
 * Checks that UIConfigParser reads panels and their controls from an XML stream into a shared
 * list, and that it fails with a QELException carrying an exact message. Panels are read from
 * every Panels element under System. Each panel must have a name, a background and a UIControls
 * child, and only the first UIControls is used. Controls take ids in document order within their
 * panel, along with an initial value, flags and optional display properties. The last group checks
 * UIControl's pending-value handoff, where one thread stores values and another reads, clears or
 * takes them.
 */
#include "engine/ui/UIConfigParser.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/QELException.h"

namespace {

using qel::ui::UIConfigParser;
using qel::ui::UIControl;
using qel::ui::UIPanelList;

// A fresh parser for each call, because a parser appends every parse to one list.
std::shared_ptr<UIPanelList> parseText(const std::string& text) {
    std::istringstream stream(text);
    UIConfigParser parser;
    return parser.parse(stream);
}

// Returns the exception text, or a marker that can never match an expected message when parsing
// succeeds.
std::string parseError(const std::string& text) {
    try {
        parseText(text);
    } catch (const qel::QELException& e) {
        return e.getMessage();
    }
    return "<no error>";
}

std::string wrap(const std::string& panels) {
    return "<?xml version=\"1.0\"?><System><Panels>" + panels + "</Panels></System>";
}

// ---------------------------------------------------------------- errors

struct ErrorCase {
    const char* label;
    std::string document;
    std::string message;
};

class UIConfigParserErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(UIConfigParserErrors, FailsWithExactMessage) {
    EXPECT_EQ(parseError(GetParam().document), GetParam().message);
}

// The first two messages come from the XML library's load error. The rest come from the parser's
// own checks, in the order it makes them.
INSTANTIATE_TEST_SUITE_P(
    Documents, UIConfigParserErrors,
    ::testing::Values(
        ErrorCase{"Malformed", "<System><Panels></System>",
                  "Cannot load xml document. Error: Start-end tags mismatch"},
        ErrorCase{"Empty", "", "Cannot load xml document. Error: No document element found"},
        ErrorCase{"NoPanels", wrap(""), "No panels to parse."},
        ErrorCase{"OtherRoot", "<Root><Panels><Panel Name=\"P\" Background=\"b\"><UIControls/></Panel></Panels></Root>",
                  "No panels to parse."},
        // The name is checked before the background.
        ErrorCase{"PanelWithoutNameOrBackground", wrap("<Panel><UIControls/></Panel>"),
                  "Panel name is not specified"},
        ErrorCase{"PanelWithoutBackground", wrap("<Panel Name=\"P\"><UIControls/></Panel>"),
                  "Panel Background image is not specified"},
        ErrorCase{"PanelWithoutUIControls", wrap("<Panel Name=\"Panel X\" Background=\"b\"/>"),
                  "Panel Panel Xhas no UI Controls."},
        // An empty name still counts as present.
        ErrorCase{"EmptyNameWithoutUIControls", wrap("<Panel Name=\"\" Background=\"\"/>"),
                  "Panel has no UI Controls."},
        ErrorCase{"SecondPanelBroken",
                  wrap("<Panel Name=\"A\" Background=\"b\"><UIControls/></Panel>"
                       "<Panel Name=\"B\" Background=\"b\"><Controls/></Panel>"),
                  "Panel Bhas no UI Controls."},
        ErrorCase{"ControlWithoutName",
                  wrap("<Panel Name=\"P\" Background=\"b\"><UIControls><Control Name=\"a\"/>"
                       "<Control Value=\"1\"/></UIControls></Panel>"),
                  "Control without a name."}),
    [](const auto& info) { return std::string(info.param.label); });

// ---------------------------------------------------------- valid documents

struct ControlExpectation {
    std::string name;
    int id;
    float value;
    bool uiOnly;
    bool readOnly;
};

struct PanelExpectation {
    std::string name;
    std::string background;
    bool isDefault;
    std::vector<ControlExpectation> controls;
};

struct DocumentCase {
    const char* label;
    std::string document;
    std::vector<PanelExpectation> panels;
};

class UIConfigParserDocuments : public ::testing::TestWithParam<DocumentCase> {};

// Besides the expected fields, each freshly parsed control must have an id equal to its position,
// no pending value and an unlocked value.
TEST_P(UIConfigParserDocuments, ReadsPanelsAndControls) {
    const auto panels = parseText(GetParam().document);
    const auto& expected = GetParam().panels;
    ASSERT_TRUE(panels);
    ASSERT_EQ(panels->size(), expected.size());
    for (std::size_t p = 0; p < expected.size(); ++p) {
        SCOPED_TRACE("panel " + std::to_string(p));
        const auto& panel = *(*panels)[p];
        EXPECT_EQ(panel.name, expected[p].name);
        EXPECT_EQ(panel.background, expected[p].background);
        EXPECT_EQ(panel.isDefault, expected[p].isDefault);
        ASSERT_TRUE(panel.controls);
        ASSERT_EQ(panel.controls->size(), expected[p].controls.size());
        for (std::size_t c = 0; c < expected[p].controls.size(); ++c) {
            SCOPED_TRACE("control " + std::to_string(c));
            const auto& control = *(*panel.controls)[c];
            const auto& want = expected[p].controls[c];
            EXPECT_EQ(control.name, want.name);
            EXPECT_EQ(control.id, want.id);
            EXPECT_EQ(control.id, static_cast<int>(c));
            EXPECT_EQ(control.value.load(), want.value);
            EXPECT_EQ(control.uiOnly, want.uiOnly);
            EXPECT_EQ(control.readOnly, want.readOnly);
            EXPECT_FALSE(control.hasPendingValue());
            EXPECT_FALSE(control.value.isLocked());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Documents, UIConfigParserDocuments,
    ::testing::Values(
        DocumentCase{"EmptyUIControls", wrap("<Panel Name=\"P\" Background=\"bg.png\"><UIControls/></Panel>"),
                     {{"P", "bg.png", true, {}}}},
        DocumentCase{"UIControlsWithOtherChildrenOnly",
                     wrap("<Panel Name=\"P\" Background=\"\"><UIControls><Knob Name=\"k\"/></UIControls></Panel>"),
                     {{"P", "", true, {}}}},
        // Default is true only for the exact text "true"; absent means default.
        DocumentCase{"DefaultFlags",
                     wrap("<Panel Name=\"a\" Background=\"b\" Default=\"true\"><UIControls/></Panel>"
                          "<Panel Name=\"b\" Background=\"b\" Default=\"True\"><UIControls/></Panel>"
                          "<Panel Name=\"c\" Background=\"b\" Default=\"1\"><UIControls/></Panel>"
                          "<Panel Name=\"d\" Background=\"b\" Default=\"\"><UIControls/></Panel>"),
                     {{"a", "b", true, {}}, {"b", "b", false, {}}, {"c", "b", false, {}}, {"d", "b", false, {}}}},
        // UIOnly/ReadOnly: true when the text begins with 1, t, T, y or Y.
        DocumentCase{"FlagTexts",
                     wrap("<Panel Name=\"P\" Background=\"b\"><UIControls>"
                          "<Control Name=\"yes\" UIOnly=\"yes\" ReadOnly=\"Yes\"/>"
                          "<Control Name=\"one\" UIOnly=\"1\" ReadOnly=\"10\"/>"
                          "<Control Name=\"True\" UIOnly=\"True\" ReadOnly=\"t\"/>"
                          "<Control Name=\"no\" UIOnly=\"no\" ReadOnly=\"false\"/>"
                          "<Control Name=\"zero\" UIOnly=\"0\" ReadOnly=\" true\"/>"
                          "<Control Name=\"empty\" UIOnly=\"\" ReadOnly=\"\"/>"
                          "<Control Name=\"absent\"/>"
                          "</UIControls></Panel>"),
                     {{"P", "b", true,
                       {{"yes", 0, 0.0f, true, true},
                        {"one", 1, 0.0f, true, true},
                        {"True", 2, 0.0f, true, true},
                        {"no", 3, 0.0f, false, false},
                        {"zero", 4, 0.0f, false, false},
                        {"empty", 5, 0.0f, false, false},
                        {"absent", 6, 0.0f, false, false}}}}},
        DocumentCase{"Values",
                     wrap("<Panel Name=\"P\" Background=\"b\"><UIControls>"
                          "<Control Name=\"a\" Value=\"0.50\"/>"
                          "<Control Name=\"b\" Value=\" 0.25xyz\"/>"
                          "<Control Name=\"c\" Value=\"abc\"/>"
                          "<Control Name=\"d\" Value=\"-1e-2\"/>"
                          "<Control Name=\"e\"/>"
                          "</UIControls></Panel>"),
                     {{"P", "b", true,
                       {{"a", 0, 0.5f, false, false},
                        {"b", 1, 0.25f, false, false},
                        {"c", 2, 0.0f, false, false},
                        {"d", 3, -0.01f, false, false},
                        {"e", 4, 0.0f, false, false}}}}},
        // Ids restart at 0 in every panel and follow document order; other
        // elements between controls take no id.
        DocumentCase{"IdsPerPanel",
                     wrap("<Panel Name=\"one\" Background=\"b1\"><UIControls>"
                          "<Control Name=\"z\"/><Other/><Control Name=\"a\"/><Control Name=\"m\"/>"
                          "</UIControls></Panel>"
                          "<Panel Name=\"two\" Background=\"b2\"><UIControls>"
                          "<Control Name=\"q\"/><Control Name=\"r\"/>"
                          "</UIControls><UIControls><Control Name=\"ignored\"/></UIControls></Panel>"),
                     {{"one", "b1", true, {{"z", 0, 0.0f, false, false}, {"a", 1, 0.0f, false, false},
                                           {"m", 2, 0.0f, false, false}}},
                      {"two", "b2", true, {{"q", 0, 0.0f, false, false}, {"r", 1, 0.0f, false, false}}}}},
        // Panels of every Panels element are read, in document order.
        DocumentCase{"TwoPanelsElements",
                     "<System><Panels><Panel Name=\"a\" Background=\"b\"><UIControls/></Panel></Panels>"
                     "<Panels><Panel Name=\"b\" Background=\"b\"><UIControls><Control Name=\"x\"/>"
                     "</UIControls></Panel></Panels></System>",
                     {{"a", "b", true, {}}, {"b", "b", true, {{"x", 0, 0.0f, false, false}}}}}),
    [](const auto& info) { return std::string(info.param.label); });

// ------------------------------------------------------- display properties

TEST(UIConfigParser, ReadsDisplayPropertiesAndKeepsEveryAttribute) {
    // The Properties attributes fill typed fields and are also all kept as raw strings in
    // properties.
    const auto panels = parseText(wrap(
        "<Panel Name=\"P\" Background=\"b\"><UIControls>"
        "<Control Name=\"Mode\"><Properties Image=\"switch.png\" UIControlType=\"CHorizontalSwitch\" X=\"350\""
        " Y=\"314\" NumberOfImages=\"3\" HeightOfOneImage=\"40.5\" Width=\"60\" Height=\"40\"/></Control>"
        "<Control Name=\"Donate\"><Properties UIControlType=\"DonateButton\" X=\"294\" Y=\"207\""
        " URL=\"https://example.org/a?b=1&amp;c=2\"/></Control>"
        "<Control Name=\"Bare\"/>"
        "<Control Name=\"EmptyProperties\"><Properties/></Control>"
        "</UIControls></Panel>"));
    const auto& controls = *panels->at(0)->controls;
    ASSERT_EQ(controls.size(), 4u);

    const UIControl& mode = *controls[0];
    EXPECT_EQ(mode.image, "switch.png");
    EXPECT_EQ(mode.controlType, "CHorizontalSwitch");
    EXPECT_EQ(mode.x, 350);
    EXPECT_EQ(mode.y, 314);
    EXPECT_EQ(mode.width, 60);
    EXPECT_EQ(mode.height, 40);
    EXPECT_EQ(mode.numberOfImages, 3);
    EXPECT_EQ(mode.heightOfOneImage, 40.5);
    // All 8 attributes are kept, including the ones also copied to typed fields.
    EXPECT_EQ(mode.properties.size(), 8u);
    EXPECT_EQ(mode.properties.at("X"), "350");

    const UIControl& donate = *controls[1];
    EXPECT_EQ(donate.controlType, "DonateButton");
    EXPECT_EQ(donate.image, "");
    EXPECT_EQ(donate.x, 294);
    EXPECT_EQ(donate.y, 207);
    EXPECT_EQ(donate.width, 0);
    EXPECT_EQ(donate.height, 0);
    // Missing image counts and image heights default to -1, while missing sizes and positions
    // default to 0.
    EXPECT_EQ(donate.numberOfImages, -1);
    EXPECT_EQ(donate.heightOfOneImage, -1.0);
    // The XML entity &amp; is decoded in the stored text.
    EXPECT_EQ(donate.properties.at("URL"), "https://example.org/a?b=1&c=2");

    // A control with no Properties element and one with an empty element look the same.
    for (const UIControl* bare : {controls[2].get(), controls[3].get()}) {
        EXPECT_TRUE(bare->properties.empty());
        EXPECT_EQ(bare->image, "");
        EXPECT_EQ(bare->controlType, "");
        EXPECT_EQ(bare->numberOfImages, -1);
        EXPECT_EQ(bare->heightOfOneImage, -1.0);
    }
}

TEST(UIConfigParser, ParseAppendsToAndReturnsItsOwnList) {
    UIConfigParser parser;
    std::istringstream first(wrap("<Panel Name=\"a\" Background=\"b\"><UIControls/></Panel>"));
    std::istringstream second(wrap("<Panel Name=\"b\" Background=\"b\"><UIControls/></Panel>"));
    // Both calls return the same list, and the second parse appends its panel after the first.
    const auto list = parser.parse(first);
    EXPECT_EQ(parser.parse(second), list);
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ(list->at(1)->name, "b");
}

// ---------------------------------------------------------- pending values

// Stores 1, 2, ... count on a thread of its own, then raises `done`.
std::thread countingWriter(UIControl& control, int count, std::atomic<bool>& done) {
    // Captures the control and the flag by reference, so both must outlive the thread. Each test
    // joins it.
    return std::thread([&control, count, &done] {
        for (int i = 1; i <= count; ++i) control.setPendingValue(static_cast<float>(i));
        done.store(true);
    });
}

TEST(UIControlPendingValue, TimerCycle) {
    UIControl control("VUL", 0.5f, true, true);
    EXPECT_FALSE(control.hasPendingValue());

    // Storing a pending value also updates value.
    control.setPendingValue(0.75f);
    EXPECT_TRUE(control.hasPendingValue());
    EXPECT_EQ(control.getPendingValue(), 0.75f);
    EXPECT_EQ(control.value.load(), 0.75f);

    // A value stored between the timer's read and its clear waits for the next store.
    control.setPendingValue(0.25f);
    control.clearPendingValue();
    EXPECT_FALSE(control.hasPendingValue());
    // Clearing lowers only the flag. The last stored value can still be read.
    EXPECT_EQ(control.getPendingValue(), 0.25f);
    EXPECT_FALSE(control.value.isLocked());
}

// Check, read and clear are three separate steps, so values may be skipped. Only their order is
// checked.
TEST(UIControlPendingValue, WriterAndReaderOnTwoThreads) {
    UIControl control("VUL", 0.0f, true, true);
    constexpr int count = 20000;
    std::atomic<bool> done{false};
    std::thread writer = countingWriter(control, count, done);
    // Values only grow on the writer's side, so the reader may never see one go back.
    float last = 0.0f;
    bool ordered = true;
    while (!done.load()) {
        if (control.hasPendingValue()) {
            const float seen = control.getPendingValue();
            ordered = ordered && seen >= last;
            last = seen;
            control.clearPendingValue();
        }
    }
    writer.join();
    EXPECT_TRUE(ordered);
    // After the join, the pending value is the writer's last store.
    EXPECT_EQ(control.getPendingValue(), static_cast<float>(count));
    EXPECT_FALSE(control.value.isLocked());
}

TEST(UIControlPendingValue, TakingAValueLowersTheFlagInTheSameHold) {
    UIControl control("VUL", 0.5f, true, true);
    float taken = -1.0f;
    // With nothing pending, take returns false and leaves its argument unchanged.
    EXPECT_FALSE(control.takePendingValue(taken));
    EXPECT_EQ(taken, -1.0f);
    control.setPendingValue(0.75f);
    control.setPendingValue(0.25f);
    // Of two stores before a take, only the later one is returned.
    ASSERT_TRUE(control.takePendingValue(taken));
    EXPECT_EQ(taken, 0.25f);
    EXPECT_FALSE(control.hasPendingValue());
    EXPECT_FALSE(control.takePendingValue(taken));
    EXPECT_FALSE(control.value.isLocked());
}

// Take reads the value and lowers the flag in one step, so no value can be taken twice. Seen
// values must rise strictly.
TEST(UIControlPendingValue, NoValueIsLostBetweenWriterAndTaker) {
    // Every value the writer stores is either taken or still pending at the end.
    UIControl control("VUL", 0.0f, true, true);
    constexpr int count = 20000;
    std::atomic<bool> done{false};
    std::thread writer = countingWriter(control, count, done);
    float last = 0.0f;
    bool ordered = true;
    while (!done.load()) {
        float seen = 0.0f;
        if (control.takePendingValue(seen)) {
            ordered = ordered && seen > last;
            last = seen;
        }
    }
    writer.join();
    // If a final value is still pending it is taken here. Otherwise last already holds it. Either
    // way it must equal count.
    float final = last;
    control.takePendingValue(final);
    EXPECT_TRUE(ordered);
    EXPECT_EQ(final, static_cast<float>(count));
}

} // namespace
