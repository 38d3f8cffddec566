// Sizing the skin from a UI description.

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>

#include "tools/skin/SkinCatalog.h"

namespace {

using quorvex::tools::SkinCatalog;
using quorvex::tools::SkinImage;

// Wraps the given control elements in a one-panel system description whose background is bg.png,
// so each test writes only its controls; the parse result is dereferenced without a check.
qel::ui::UIPanelList panelsOf(const std::string& controls) {
    std::istringstream text("<?xml version=\"1.0\"?><System><Panels><Panel Name=\"P\" Background=\"bg.png\"><UIControls>" +
                            controls + "</UIControls></Panel></Panels></System>");
    qel::ui::UIConfigParser parser;
    return *parser.parse(text);
}

// Returns the first image with that name, or null when there is none; the pointer points into the
// vector and is valid only while that vector lives.
const SkinImage* named(const std::vector<SkinImage>& images, const std::string& name) {
    for (const SkinImage& image : images) {
        if (image.name == name) return &image;
    }
    return nullptr;
}

TEST(SkinCatalog, SizesEachKindOfControlImage) {
    const auto images = SkinCatalog::imagesFor(panelsOf(
        "<Control Name=\"A\" Value=\"0\"><Properties Image=\"knob.png\" UIControlType=\"CAnimKnob\" X=\"0\" Y=\"0\" Width=\"30\" Height=\"31\"/></Control>"
        "<Control Name=\"B\" Value=\"0\"><Properties Image=\"knob.png\" UIControlType=\"CAnimKnob\" X=\"50\" Y=\"0\" Width=\"30\" Height=\"31\"/></Control>"
        "<Control Name=\"C\" Value=\"0\"><Properties Image=\"button.png\" UIControlType=\"COnOffButton\" X=\"0\" Y=\"0\" Width=\"20\" Height=\"10\"/></Control>"
        "<Control Name=\"D\" Value=\"0\"><Properties Image=\"switch.png\" UIControlType=\"CHorizontalSwitch\" X=\"0\" Y=\"0\" NumberOfImages=\"4\" HeightOfOneImage=\"12\" Width=\"20\" Height=\"12\"/></Control>"
        "<Control Name=\"E\" UIOnly=\"true\" Value=\"0\"><Properties URL=\"https://example.org\" UIControlType=\"DonateButton\" X=\"0\" Y=\"0\"/></Control>"));
    // The background image is expected at the catalog's window size, not at any size given in the
    // description.
    ASSERT_NE(named(images, "bg.png"), nullptr);
    EXPECT_EQ(named(images, "bg.png")->width, SkinCatalog::windowWidth);
    EXPECT_EQ(named(images, "bg.png")->height(), SkinCatalog::windowHeight);
    ASSERT_NE(named(images, "knob.png"), nullptr);
    // Controls A and B share knob.png at 30 by 31, so its strip is one 31-pixel frame per
    // animation frame.
    EXPECT_EQ(named(images, "knob.png")->height(), 31 * SkinCatalog::animationFrames);
    ASSERT_NE(named(images, "button.png"), nullptr);
    // Control C is 10 high and its image is expected to be 20 high, two states of the control's
    // height.
    EXPECT_EQ(named(images, "button.png")->height(), 20);
    ASSERT_NE(named(images, "switch.png"), nullptr);
    // The switch's height comes from its frame count and frame height, 4 × 12 = 48, not from its
    // Height attribute.
    EXPECT_EQ(named(images, "switch.png")->height(), 48);
    // The donate control names a URL and no Image, yet the editor's own images are expected in the
    // list.
    EXPECT_NE(named(images, SkinCatalog::donateImage), nullptr);
    EXPECT_NE(named(images, SkinCatalog::presetDisplayImage), nullptr);
    EXPECT_NE(named(images, SkinCatalog::presetSaveImage), nullptr);
    // The shared knob image is listed once.
    int knobs = 0;
    // Each comparison adds 1 on a match and 0 otherwise.
    for (const SkinImage& image : images) knobs += image.name == "knob.png";
    EXPECT_EQ(knobs, 1);
}

TEST(SkinCatalog, RefusesWhatItCannotSize) {
    const std::string cases[] = {
        // one image at two sizes
        "<Control Name=\"A\" Value=\"0\"><Properties Image=\"k.png\" UIControlType=\"CAnimKnob\" X=\"0\" Y=\"0\" Width=\"30\" Height=\"30\"/></Control>"
        "<Control Name=\"B\" Value=\"0\"><Properties Image=\"k.png\" UIControlType=\"CAnimKnob\" X=\"0\" Y=\"0\" Width=\"40\" Height=\"40\"/></Control>",
        // a control type the skin has no rule for
        "<Control Name=\"A\" Value=\"0\"><Properties Image=\"k.png\" UIControlType=\"CSlider\" X=\"0\" Y=\"0\" Width=\"30\" Height=\"30\"/></Control>",
        // a switch without its frame count
        "<Control Name=\"A\" Value=\"0\"><Properties Image=\"s.png\" UIControlType=\"CHorizontalSwitch\" X=\"0\" Y=\"0\" Width=\"30\" Height=\"30\"/></Control>",
        // no size at all
        "<Control Name=\"A\" Value=\"0\"><Properties Image=\"k.png\" UIControlType=\"CAnimKnob\" X=\"0\" Y=\"0\"/></Control>",
    };
    for (const std::string& controls : cases) {
        // Streaming the case into the expectation shows which control text failed to throw.
        EXPECT_THROW(SkinCatalog::imagesFor(panelsOf(controls)), std::runtime_error) << controls;
    }
    // An empty panel list is refused as well.
    EXPECT_THROW(SkinCatalog::imagesFor({}), std::runtime_error);
}

} // namespace
