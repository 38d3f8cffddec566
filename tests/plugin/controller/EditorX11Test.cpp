// The product editor in a real X11 window (a private Xvfb) of the toolkit's
// test host: its size, the skin on screen as the offscreen frame draws it,
// clicks reaching the host, and the meters moving with the values the
// processor sends.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/gui/BundleResources.h"
#include "platform/gui/CVSTGUITimer.h"
#include "platform/gui/OffscreenFrame.h"
#include "platform/vst3/IPlugView.h"
#include "plugin/controller/Controller.h"
#include "plugin/controller/Editor.h"
#include "ProductEditorFixture.h"
#include "RecordingComponentHandler.h"
#include "tests/platform/vst3/X11TestHost.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

constexpr int kWidth = 440;
constexpr int kHeight = 700;

using Pixels = std::vector<std::uint32_t>;

// The pixels of a rectangle of the window, row by row.
Pixels region(const Pixels& window, int left, int top, int width, int height) {
    Pixels out;
    if (window.size() != static_cast<std::size_t>(kWidth * kHeight)) return out;
    for (int y = top; y < top + height; ++y)
        for (int x = left; x < left + width; ++x) out.push_back(window[static_cast<std::size_t>(y * kWidth + x)]);
    return out;
}

std::size_t differing(const Pixels& a, const Pixels& b) {
    if (a.size() != b.size()) return std::max(a.size(), b.size());
    std::size_t count = 0;
    for (std::size_t i = 0; i < a.size(); ++i) count += a[i] != b[i];
    return count;
}

// The product editor of a fresh controller, drawn offscreen.
Pixels offscreenEditor() {
    auto* controller = new Controller();
    controller->initialize(nullptr);
    auto* editor = new Editor(controller);
    Pixels out;
    if (editor->open(nullptr, VSTGUI::PlatformType::kOffscreen)) {
        VSTGUI::OffscreenFrame* screen = VSTGUI::OffscreenFrame::of(editor->getFrame());
        // One tick shows the meters' first values, as the window's timer does.
        editor->notify(editor->getTimer(), VSTGUI::CVSTGUITimer::kMsgTimer);
        screen->render();
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const VSTGUI::CColor c = screen->getPixel(x, y);
                out.push_back(static_cast<std::uint32_t>(c.red) << 16 | static_cast<std::uint32_t>(c.green) << 8 | c.blue);
            }
        editor->close();
    }
    editor->release();
    controller->terminate();
    controller->release();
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
    auto pixels = [&] { return parent.pixels(plug, kWidth, kHeight); };
    const Pixels expected = offscreenEditor();
    ASSERT_EQ(expected.size(), static_cast<std::size_t>(kWidth * kHeight));
    EXPECT_TRUE(plugFrame.pumpUntil([&] { return pixels() == expected; }))
        << "the window shows the whole panel as the offscreen frame draws it: " << differing(pixels(), expected)
        << " pixels differ";

    // A click on the left bass-lift button: one whole edit at the host.
    ASSERT_TRUE(parent.click(51, 544));
    ASSERT_TRUE(plugFrame.pumpUntil([&] { return handler.editsOf(2).size() >= 3; }));
    const auto liftEdits = handler.editsOf(2);
    EXPECT_EQ(liftEdits[0].kind, HostEdit::Begin);
    EXPECT_EQ(liftEdits[1].kind, HostEdit::Perform);
    EXPECT_EQ(liftEdits[1].value, 1.0);
    EXPECT_EQ(liftEdits[2].kind, HostEdit::End);
    EXPECT_EQ(controller->getParamNormalized(2), 1.0);

    // A click on a knob begins and ends an edit of its parameter.
    ASSERT_TRUE(parent.click(52, 427));
    ASSERT_TRUE(plugFrame.pumpUntil([&] {
        const auto edits = handler.editsOf(6);
        return !edits.empty() && edits.back().kind == HostEdit::End;
    }));
    EXPECT_EQ(handler.editsOf(6).front().kind, HostEdit::Begin);

    // The mode switch's right position links the channels; the meters then run fast.
    ASSERT_TRUE(parent.click(400, 334));
    ASSERT_TRUE(plugFrame.pumpUntil([&] {
        const auto edits = handler.editsOf(13);
        return !edits.empty() && edits.back().kind == HostEdit::End;
    })) << "the press and the release of the switch (a release read by xcb while the window drew must not wait)";
    EXPECT_EQ(controller->getParamNormalized(13), 1.0);
    EXPECT_EQ(plugFrame.timerIntervals(), (std::vector<Linux::TimerInterval>{2}));
    EXPECT_EQ(controller->getParamNormalized(3), 1.0) << "the right bass lift follows the left";

    // The processor's meter values arrive through the host; the timer draws them.
    const Pixels leftBefore = region(pixels(), 28, 13, 160, 160);
    controller->setParamNormalized(16, 0.95);
    EXPECT_TRUE(plugFrame.pumpUntil([&] { return region(pixels(), 28, 13, 160, 160) != leftBefore; }))
        << "the left meter's needle moves";
    const Pixels rightBefore = region(pixels(), 261, 13, 160, 160);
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
