// The product editor in a real X11 window (a private Xvfb) of the toolkit's
// test host: its size, a click reaching the host, and the meters moving
// with the values the processor sends.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/gui/BundleResources.h"
#include "platform/vst3/IPlugView.h"
#include "plugin/controller/Controller.h"
#include "ProductEditorFixture.h"
#include "RecordingComponentHandler.h"
#include "tests/platform/vst3/X11TestHost.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

constexpr int kWidth = 440;
constexpr int kHeight = 700;
// The test host's screen is 480 pixels high: the window's lower part lies
// off screen, where it can be neither read back nor clicked.
constexpr int kVisibleHeight = 480;

struct Spot {
    int x, y;
};

// The pixels of a rectangle of the window, row by row.
std::vector<std::uint32_t> region(const std::vector<std::uint32_t>& window, int left, int top, int width, int height) {
    std::vector<std::uint32_t> out;
    if (window.size() != static_cast<std::size_t>(kWidth * kVisibleHeight)) return out;
    for (int y = top; y < top + height; ++y)
        for (int x = left; x < left + width; ++x) out.push_back(window[static_cast<std::size_t>(y * kWidth + x)]);
    return out;
}

TEST(ProductEditorX11, OpensWithItsSkinTakesClicksAndShowsTheMeters) {
    x11test::XvfbDisplay display;
    if (!display.isRunning()) GTEST_SKIP() << "X11 editor test skipped: " << display.problem;
    VSTGUI::BundleResources::setDirectory(ProductEditorFixture::resourcesFolder());

    auto* controller = new Controller();
    ASSERT_EQ(controller->initialize(nullptr), kResultOk);
    RecordingComponentHandler handler;
    controller->setComponentHandler(&handler);
    x11test::TestPlugFrame plugFrame;
    x11test::ParentWindow parent(kWidth, kHeight);
    ASSERT_TRUE(parent.isOpen());

    IPlugView* view = controller->createView("editor");
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->setFrame(&plugFrame), kResultOk);
    ASSERT_EQ(view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID), kResultTrue);
    ASSERT_EQ(view->attached(parent.handle(), kPlatformTypeX11EmbedWindowID), kResultOk);
    EXPECT_EQ(controller->getAttachedEditorCount(), 1u);
    ViewRect size{};
    view->getSize(&size);
    EXPECT_EQ(size.getWidth(), kWidth);
    EXPECT_EQ(size.getHeight(), kHeight);
    // The host knew the size from getSize before attaching: no resize needed.
    for (const ViewRect& resize : plugFrame.resizes) {
        EXPECT_EQ(resize.getWidth(), kWidth);
        EXPECT_EQ(resize.getHeight(), kHeight);
    }
    EXPECT_EQ(plugFrame.timerIntervals(), (std::vector<Linux::TimerInterval>{50}));

    const auto children = parent.children();
    ASSERT_EQ(children.size(), 1u);
    const xcb_window_t plug = children[0];
    auto pixels = [&] { return parent.pixels(plug, kWidth, kVisibleHeight); };
    // The panel is drawn: the meters' cream cards on the dark front.
    ASSERT_TRUE(plugFrame.pumpUntil([&] {
        const auto p = pixels();
        if (p.size() != static_cast<std::size_t>(kWidth * kVisibleHeight)) return false;
        const std::uint32_t card = p[40 * kWidth + 60];
        const std::uint32_t front = p[300 * kWidth + 5];
        return (card & 0xff) > 0x90 && ((card >> 16) & 0xff) > 0xd0 && ((front >> 16) & 0xff) < 0x60;
    })) << "the window shows the skin";

    // A click on the mode switch's right third: one whole edit at the host.
    const Spot linkedStereo{400, 334};
    ASSERT_TRUE(parent.click(linkedStereo.x, linkedStereo.y));
    ASSERT_TRUE(plugFrame.pumpUntil([&] { return handler.editsOf(13).size() >= 3; }));
    const auto modeEdits = handler.editsOf(13);
    EXPECT_EQ(modeEdits[0].kind, HostEdit::Begin);
    EXPECT_EQ(modeEdits[1].kind, HostEdit::Perform);
    EXPECT_EQ(modeEdits[1].value, 1.0);
    EXPECT_EQ(modeEdits.back().kind, HostEdit::End);
    EXPECT_EQ(controller->getParamNormalized(13), 1.0);
    EXPECT_EQ(plugFrame.timerIntervals(), (std::vector<Linux::TimerInterval>{2})) << "linked: the meters run fast";

    // A click on a knob begins and ends an edit of its parameter.
    const Spot bassKnob{52, 427};
    ASSERT_TRUE(parent.click(bassKnob.x, bassKnob.y));
    ASSERT_TRUE(plugFrame.pumpUntil([&] {
        const auto edits = handler.editsOf(6);
        return !edits.empty() && edits.back().kind == HostEdit::End;
    }));
    EXPECT_EQ(handler.editsOf(6).front().kind, HostEdit::Begin);

    // The processor's meter values arrive through the host; the timer draws them.
    const auto meterBefore = region(pixels(), 28, 13, 160, 160);
    controller->setParamNormalized(16, 0.95);
    EXPECT_TRUE(plugFrame.pumpUntil([&] { return region(pixels(), 28, 13, 160, 160) != meterBefore; }))
        << "the left meter's needle moves";
    const auto rightBefore = region(pixels(), 261, 13, 160, 160);
    controller->setParamNormalized(17, 0.05);
    EXPECT_TRUE(plugFrame.pumpUntil([&] { return region(pixels(), 261, 13, 160, 160) != rightBefore; }))
        << "the right meter's needle moves";
    EXPECT_TRUE(handler.gesturesAreClosed());

    ASSERT_EQ(view->removed(), kResultOk);
    EXPECT_EQ(controller->getAttachedEditorCount(), 0u);
    EXPECT_EQ(plugFrame.eventHandlerCount() + plugFrame.timerCount(), 0u);
    EXPECT_TRUE(parent.children().empty());
    view->setFrame(nullptr);
    view->release();
    controller->terminate();
    controller->release();
    VSTGUI::BundleResources::setDirectory("");
}

} // namespace
