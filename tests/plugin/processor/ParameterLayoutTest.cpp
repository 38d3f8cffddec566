// The host parameters of a UI description, as processor and controller both
// publish them, and the descriptions they refuse.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/QELException.h"
#include "platform/vst3/IEditController.h"
#include "plugin/processor/ParameterLayout.h"
#include "plugin/processor/ProductDescriptions.h"
#include "tests/plugin/processor/ProductParameterIds.h"

using Steinberg::Vst::ParameterInfo;

namespace {

// Copies the text's characters into the byte vector that ParameterLayout::read takes.
std::vector<char> bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Builds one panel with the given name, a fixed background and `controls` placed inside its
// UIControls element. An empty `controls` gives a panel with no controls.
std::string panel(const char* name, const std::string& controls) {
    return std::string("<Panel Name=\"") + name + "\" Background=\"b.png\"><UIControls>" + controls +
           "</UIControls></Panel>";
}

// Wraps panel markup in the System and Panels elements that the reader parses.
std::string document(const std::string& panels) { return "<System><Panels>" + panels + "</Panels></System>"; }

// Returns the message of the QELException that read throws for `text`, or "<accepted>" when read
// returns. Exceptions of other types are not caught, so they fail the calling test.
std::string failureOf(const std::string& text) {
    try {
        ParameterLayout::read(bytes(text));
    } catch (const qel::QELException& e) {
        return e.getMessage();
    }
    return "<accepted>";
}

// Ids follow the controls in document order, and the bypass takes the next one. Here Gain is 0,
// Meter 1 and Bypass 2, while the panel without controls adds none.
TEST(ParameterLayout, OneParameterPerControlThenTheBypass) {
    const auto layout = ParameterLayout::read(bytes(document(
        panel("Main", R"(<Control Name="Gain" Value="0.25"/><Control Name="Meter" UIOnly="true" ReadOnly="true" Value="0"/>)") +
        panel("Empty", ""))));
    const auto& p = layout->getParameters();
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(layout->getBypassId(), 2);

    EXPECT_EQ(p[0].id, 0);
    EXPECT_EQ(p[0].title, "Gain");
    EXPECT_EQ(p[0].flags, ParameterInfo::kCanAutomate);
    EXPECT_EQ(p[0].stepCount, 0);
    EXPECT_EQ(p[0].defaultValue, 0.25);
    EXPECT_FALSE(p[0].uiOnly);
    ASSERT_TRUE(p[0].control);
    EXPECT_EQ(p[0].control->name, "Gain");

    // A control marked ReadOnly gets only kIsReadOnly, without kCanAutomate.
    EXPECT_EQ(p[1].flags, ParameterInfo::kIsReadOnly);
    EXPECT_TRUE(p[1].uiOnly);

    EXPECT_EQ(p[2].id, 2);
    EXPECT_EQ(p[2].title, "Bypass");
    EXPECT_EQ(p[2].flags, ParameterInfo::kCanAutomate | ParameterInfo::kIsBypass);
    EXPECT_EQ(p[2].stepCount, 1);
    EXPECT_EQ(p[2].defaultValue, 0.0);
    EXPECT_FALSE(p[2].control);

    // Lookups return null for an unknown id, and titles match case-sensitively, so "gain" finds
    // nothing.
    EXPECT_EQ(layout->findById(1), &p[1]);
    EXPECT_EQ(layout->findByTitle("Bypass"), &p[2]);
    EXPECT_EQ(layout->findById(3), nullptr);
    EXPECT_EQ(layout->findByTitle("gain"), nullptr);
    // Both panels are kept, the one without controls included.
    EXPECT_EQ(layout->getPanels()->size(), 2u);
}

// Checks the product's UI description against the test's id constants, so a change in control
// order there shows up here as an id mismatch.
TEST(ParameterLayout, TheProductHasItsParameters) {
    const std::string ui = ProductDescriptions::uiDescription();
    const auto layout = ParameterLayout::read(bytes(ui));
    ASSERT_EQ(layout->getParameters().size(), static_cast<size_t>(ProductParameterCount));
    EXPECT_EQ(layout->getBypassId(), Bypass);
    EXPECT_EQ(layout->findByTitle("OutR")->id, OutR);
    EXPECT_EQ(layout->findByTitle("OutL")->id, OutL);
    EXPECT_EQ(layout->findByTitle("VUL")->flags, ParameterInfo::kIsReadOnly);
    EXPECT_EQ(layout->findByTitle("DonateButton")->flags, ParameterInfo::kCanAutomate);
}

// In the first and third cases, the control on the second panel is reported as taking id 0 again.
// The last case shows that a control may not take the bypass's title.
TEST(ParameterLayout, RepeatedIdsAndTitlesAreRefused) {
    const struct {
        std::string text;
        const char* message;
    } cases[] = {
        {document(panel("Main", R"(<Control Name="A"/><Control Name="B"/>)") + panel("Second", R"(<Control Name="C"/>)")),
         "UI description: parameter id 0 is used by both \"A\" and \"C\""},
        {document(panel("Main", R"(<Control Name="A"/><Control Name="A"/>)")),
         "UI description: two parameters are named \"A\""},
        {document(panel("Main", R"(<Control Name="A"/>)") + panel("Second", R"(<Control Name="A"/>)")),
         "UI description: parameter id 0 is used by both \"A\" and \"A\""},
        {document(panel("Main", R"(<Control Name="Bypass"/>)")), "UI description: two parameters are named \"Bypass\""},
    };
    // The description is streamed after the check, so a failure shows which case broke.
    for (const auto& c : cases) EXPECT_EQ(failureOf(c.text), c.message) << c.text;
    // A second panel without controls takes no id.
    EXPECT_EQ(failureOf(document(panel("Main", R"(<Control Name="A"/>)") + panel("Second", ""))), "<accepted>");
}

} // namespace
