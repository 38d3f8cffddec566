// QELRotaryAnimSwitch and QELVUMeter, driven by synthetic events in an
// offscreen window and checked by the frames they draw.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/gui/CAnimKnob.h"
#include "plugin/controller/QELRotaryAnimSwitch.h"
#include "plugin/controller/QELVUMeter.h"
#include "tests/platform/gui/GuiTestSupport.h"

using namespace VSTGUI;
using guitest::OffscreenWindow;
using guitest::RecordingListener;
using guitest::sameRGB;
using Events = std::vector<std::string>;

namespace {

// A three-frame switch of 40-pixel frames at (10, 10) in a 100 by 100 window.
struct RotaryWindow : OffscreenWindow {
    // Each frame of the strip is 20 by 40, matching the switch's rectangle, and the control's tag
    // is 6.
    explicit RotaryWindow(int frames = 3)
        : OffscreenWindow(100, 100) {
        rotary = new QELRotaryAnimSwitch(CRect(10, 10, 30, 50), &listener, 6,
                                         guitest::strip(20, 40, guitest::frameColors(static_cast<size_t>(frames))));
        frame->addView(rotary);
        // Renders once so that pixel checks see the starting frame before any event arrives.
        screen->render();
    }
    // (20, 30) is the centre of the switch, so its colour tells which frame of the strip is drawn.
    bool shows(int frameIndex) { return sameRGB(pixel(20, 30), guitest::kFrameColors[frameIndex]); }

    RecordingListener listener;
    QELRotaryAnimSwitch* rotary;
};

TEST(RotaryAnimSwitch, AutomaticFormCountsFramesAndStartsAtDefaultZeroWantingFocus) {
    RotaryWindow w;
    EXPECT_EQ(w.rotary->getNumSubPixmaps(), 3);
    EXPECT_EQ(w.rotary->getHeightOfOneImage(), 40);
    EXPECT_EQ(w.rotary->getDefaultValue(), 0);
    EXPECT_TRUE(w.rotary->getWantsFocus());
    EXPECT_TRUE(w.rotary->isTypeOf("QELRotaryAnimSwitch"));
    EXPECT_TRUE(w.rotary->isTypeOf("CControl"));
    EXPECT_TRUE(w.rotary->isTypeOf("CView"));
    EXPECT_TRUE(w.rotary->isTypeOf("CBaseObject"));
    EXPECT_FALSE(w.rotary->isTypeOf("CAnimKnob"));

    // Without an image there are no frames.
    auto bare = SharedPointer<QELRotaryAnimSwitch>::adopt(
        new QELRotaryAnimSwitch(CRect(0, 0, 20, 40), nullptr, 1, nullptr));
    EXPECT_EQ(bare->getNumSubPixmaps(), 0);
}

TEST(RotaryAnimSwitch, DrawsTheFrameOfItsValue) {
    RotaryWindow w;
    // These pairs fix the mapping for three frames as value × 2, with .5 rounding up: 0.24 gives
    // 0.48, which is frame 0, and 0.25 gives 0.5, which is frame 1.
    guitest::expectFramesOfValues(w, w.rotary, CPoint(20, 30),
                                  {{0, 0}, {0.24f, 0}, {0.25f, 1}, {0.5f, 1}, {0.75f, 2}, {1, 2}});
}

TEST(RotaryAnimSwitch, DragStepsOneFramePerFrameHeightOfTravel) {
    // Travel counts right plus up (dx − dy), one step per 20 pixels. −19 stays put, −20 steps, and
    // 10 right plus 10 up make 20. Travel past either end is bounded there, and a drag that leaves
    // the value unchanged sends begin and end with no value.
    const struct {
        double dx, dy;
        float value;
        bool notified;
    } cases[] = {
        {0, -19, 0, false}, {0, -20, 0.5f, true}, {0, -60, 1, true},    {10, -10, 0.5f, true},
        {-30, 0, 0, false}, {25, 0, 0.5f, true},  {-25, -45, 0.5f, true},
    };
    for (const auto& c : cases) {
        // A fresh window for each case, so every drag starts from 0 with an empty event log.
        RotaryWindow w;
        w.screen->mouseDown(CPoint(20, 30));
        w.screen->mouseMoved(CPoint(20 + c.dx, 30 + c.dy));
        w.screen->mouseUp(CPoint(20 + c.dx, 30 + c.dy));
        EXPECT_EQ(w.rotary->getValue(), c.value) << c.dx << "," << c.dy;
        std::ostringstream value;
        value << "value 6 " << c.value;
        const Events expected = c.notified ? Events{"begin 6", value.str(), "end 6"} : Events{"begin 6", "end 6"};
        EXPECT_EQ(w.listener.events, expected) << c.dx << "," << c.dy;
        // After the drag, the drawn frame must agree with the frame the value maps to.
        EXPECT_TRUE(w.shows(w.rotary->getFrameIndex()));
    }
}

TEST(RotaryAnimSwitch, DragCountsFromTheValueAtThePress) {
    RotaryWindow w;
    w.rotary->setValue(1);
    w.screen->mouseDown(CPoint(20, 30));
    w.screen->mouseMoved(CPoint(20, 50)); // 20 pixels down: one step
    w.screen->mouseMoved(CPoint(20, 90)); // 60 pixels down from the press: bounded at 0
    w.screen->mouseUp(CPoint(20, 90));
    EXPECT_EQ(w.rotary->getValue(), 0);
    // Each move sends its own value, measured from the press rather than from the previous move.
    EXPECT_EQ(w.listener.events, (Events{"begin 6", "value 6 0.5", "value 6 0", "end 6"}));
}

TEST(RotaryAnimSwitch, RightPressAndDefaultClick) {
    RotaryWindow w;
    w.rotary->setValue(1);
    // A right press is refused outright, with no gesture.
    EXPECT_EQ(w.screen->mouseDown(CPoint(20, 30), kRButton), kMouseEventNotHandled);
    EXPECT_TRUE(w.listener.events.empty()) << "no edit";

    // Control with left click sets the default 0 as one complete gesture and asks for no further
    // events, so editing is already over.
    EXPECT_EQ(w.screen->mouseDown(CPoint(20, 30), kLButton | kControl),
              kMouseDownEventHandledButDontNeedMovedOrUpEvents);
    EXPECT_EQ(w.rotary->getValue(), 0);
    EXPECT_EQ(w.listener.events, (Events{"begin 6", "value 6 0", "end 6"}));
    EXPECT_FALSE(w.rotary->isEditing());
}

TEST(RotaryAnimSwitch, ArrowsStepOnePositionWithinTheRange) {
    RotaryWindow w;
    w.frame->setFocusView(w.rotary);
    const struct {
        float start;
        uint8 key;
        uint8 modifier;
        int32 result;
        float value;
    } cases[] = {
        {0, VKEY_UP, 0, 1, 0.5f},       {0.5f, VKEY_RIGHT, 0, 1, 1},   {1, VKEY_UP, 0, -1, 1},
        {1, VKEY_DOWN, 0, 1, 0.5f},     {0.5f, VKEY_LEFT, 0, 1, 0},    {0, VKEY_DOWN, 0, -1, 0},
        {0, VKEY_UP, MODIFIER_SHIFT, -1, 0}, {0.5f, VKEY_DOWN, MODIFIER_CONTROL, -1, 0.5f},
        {0, VKEY_RETURN, 0, -1, 0},
    };
    for (const auto& c : cases) {
        w.rotary->setValue(c.start);
        w.rotary->invalid();
        w.listener.events.clear();
        EXPECT_EQ(w.screen->keyDown(c.key, c.modifier), c.result) << c.start << " key " << int(c.key);
        EXPECT_EQ(w.rotary->getValue(), c.value) << c.start << " key " << int(c.key);
        // A handled key gives one complete gesture: begin, value, end.
        EXPECT_EQ(w.listener.events.size(), c.result == 1 ? 3u : 0u);
        EXPECT_TRUE(w.shows(w.rotary->getFrameIndex()));
    }
}

TEST(RotaryAnimSwitch, FewerThanTwoFramesIgnoresMouseAndKeys) {
    for (int frames : {0, 1}) {
        OffscreenWindow w(100, 100);
        RecordingListener listener;
        // This constructor takes the frame count and height directly; with 0 frames it gets no
        // image at all.
        auto* rotary = new QELRotaryAnimSwitch(CRect(10, 10, 30, 50), &listener, 6, frames,
                                               40, frames == 0 ? nullptr : guitest::strip(20, 40, guitest::frameColors(1)).get());
        w.frame->addView(rotary);
        w.frame->setFocusView(rotary);
        EXPECT_EQ(w.screen->mouseDown(CPoint(20, 30)), kMouseEventNotHandled) << frames;
        w.screen->mouseMoved(CPoint(20, -100));
        w.screen->mouseUp(CPoint(20, -100));
        EXPECT_EQ(w.screen->keyDown(VKEY_UP), -1) << frames;
        EXPECT_EQ(rotary->getValue(), 0);
        EXPECT_TRUE(listener.events.empty()) << frames;
        w.screen->render(); // drawing is still safe
    }
}

TEST(RotaryAnimSwitch, WheelStepsByItsIncrementWhenTheEditorGivesOne) {
    RotaryWindow w;
    // The value moves by the increment as given (1/3 from 0), not snapped to a frame.
    EXPECT_FALSE(w.screen->wheel(CPoint(20, 30), 1)) << "no increment: wheel not handled";
    w.rotary->setWheelInc(1.f / 3.f);
    EXPECT_TRUE(w.screen->wheel(CPoint(20, 30), 1));
    EXPECT_FLOAT_EQ(w.rotary->getValue(), 1.f / 3.f);
}

TEST(RotaryAnimSwitch, DisabledBackgroundWhileTheMouseIsOff) {
    RotaryWindow w;
    // A strip of one flat colour, so any frame of it drawn shows (9, 9, 9).
    w.rotary->setDisabledBackground(guitest::strip(20, 40, {CColor(9, 9, 9), CColor(9, 9, 9), CColor(9, 9, 9)}));
    w.rotary->setMouseEnabled(false);
    w.screen->render();
    EXPECT_EQ(w.pixel(20, 30), CColor(9, 9, 9));
    w.rotary->setMouseEnabled(true);
    w.screen->render();
    EXPECT_TRUE(w.shows(0));
}

TEST(RotaryAnimSwitch, SizeToFitAndCopy) {
    RotaryWindow w;
    w.rotary->setViewSize(CRect(10, 10, 90, 90));
    // sizeToFit resizes to one frame of the image (20 by 40), and the mouseable area follows;
    // without an image it returns false.
    ASSERT_TRUE(w.rotary->sizeToFit());
    EXPECT_EQ(w.rotary->getViewSize(), CRect(10, 10, 30, 50));
    EXPECT_EQ(w.rotary->getMouseableArea(), CRect(10, 10, 30, 50));
    auto bare = SharedPointer<QELRotaryAnimSwitch>::adopt(new QELRotaryAnimSwitch(CRect(0, 0, 5, 5), nullptr, 1, nullptr));
    EXPECT_FALSE(bare->sizeToFit());

    w.rotary->setValue(0.5f);
    // adopt takes the copy's reference without adding one.
    auto copy = SharedPointer<QELRotaryAnimSwitch>::adopt(static_cast<QELRotaryAnimSwitch*>(w.rotary->newCopy()));
    EXPECT_EQ(copy->getValue(), 0.5f);
    EXPECT_EQ(copy->getNumSubPixmaps(), 3);
    EXPECT_EQ(copy->getHeightOfOneImage(), 40);
    EXPECT_EQ(copy->getTag(), 6);
    EXPECT_FALSE(copy->isDirty());
    EXPECT_TRUE(copy->getWantsFocus());
}

TEST(VUMeter, IgnoresClicksDragsWheelAndKeysButShowsEveryValue) {
    OffscreenWindow w(100, 100);
    RecordingListener listener;
    // Five 20-by-20 frames with tag 16, so frame i shows kFrameColors[i].
    auto* meter = new QELVUMeter(CRect(0, 0, 20, 20), &listener, 16, guitest::strip(20, 20, guitest::frameColors(5)));
    w.frame->addView(meter);
    w.frame->setFocusView(meter);
    meter->setValue(0.5f);

    // The press is accepted but asks for no moves or up; direct move and up calls report handled,
    // yet the value and event log stay unchanged.
    EXPECT_EQ(w.screen->mouseDown(CPoint(10, 10)), kMouseDownEventHandledButDontNeedMovedOrUpEvents);
    w.screen->mouseMoved(CPoint(10, -200));
    w.screen->mouseUp(CPoint(10, -200));
    CPoint p(10, 10);
    EXPECT_EQ(meter->onMouseMoved(p, kLButton), kMouseEventHandled);
    EXPECT_EQ(meter->onMouseUp(p, kLButton), kMouseEventHandled);
    EXPECT_EQ(w.screen->keyDown(VKEY_UP), -1);
    EXPECT_FALSE(w.screen->wheel(CPoint(10, 10), 3));
    EXPECT_EQ(meter->getValue(), 0.5f);
    EXPECT_TRUE(listener.events.empty());

    for (int i = 0; i < 5; ++i) {
        // Values 0, 0.25 … 1 map to frames 0 to 4, value × 4.
        meter->setValue(static_cast<float>(i) / 4);
        meter->invalid();
        meter->setDirty(true);
        // The meter is marked dirty and the frame idled, so the new value is drawn before the
        // pixel is read.
        w.frame->idle();
        EXPECT_TRUE(sameRGB(w.pixel(10, 10), guitest::kFrameColors[i])) << i;
    }
    // Unlike the rotary switch, the meter is a CAnimKnob.
    EXPECT_TRUE(meter->isTypeOf("CAnimKnob"));
}

} // namespace
