// The controls: value handling, the knob, the switches, the buttons and the
// label, driven by synthetic events and checked by the pixels they draw.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "FontconfigLeakSuppression.h"
#include "GuiTestSupport.h"
#include "platform/gui/CAnimKnob.h"
#include "platform/gui/CHorizontalSwitch.h"
#include "platform/gui/COnOffButton.h"
#include "platform/gui/CTextButton.h"
#include "platform/gui/CTextLabel.h"
#include "platform/gui/CVerticalSwitch.h"

using namespace VSTGUI;
using guitest::OffscreenWindow;
using guitest::RecordingListener;
using guitest::sameRGB;
using Events = std::vector<std::string>;

namespace {

// With the range set to [-2, 2], setValue clamps its input and getValueNormalized maps it
// linearly, (value - min) / (max - min). So 1 gives 3 / 4 = 0.75, 5 clamps to 2 and gives 1, and
// -9 clamps to -2 and gives 0. A NaN input is expected to land on the minimum rather than stay
// NaN.
TEST(Control, SetValueKeepsToTheRangeAndNormalizes) {
    auto knob = SharedPointer<CAnimKnob>::adopt(new CAnimKnob(CRect(0, 0, 10, 10), nullptr, 1, nullptr));
    knob->setMin(-2);
    knob->setMax(2);
    const struct {
        float in;
        float value;
        float normalized;
    } cases[] = {{1, 1, 0.75f}, {5, 2, 1}, {-9, -2, 0}, {std::numeric_limits<float>::quiet_NaN(), -2, 0}};
    for (const auto& c : cases) {
        // The streamed input names the failing case, which matters for the NaN row because NaN
        // never compares equal.
        knob->setValue(c.in);
        EXPECT_EQ(knob->getValue(), c.value) << c.in;
        EXPECT_EQ(knob->getValueNormalized(), c.normalized) << c.in;
    }
    // The reverse mapping: -2 + 0.25 * 4 = -1.
    knob->setValueNormalized(0.25f);
    EXPECT_EQ(knob->getValue(), -1);
}

// beginEdit and endEdit are counted. Only the first begin and the end that brings the count back
// to zero reach the listener, so one gesture shows as a single begin/end pair.
TEST(Control, EditsNestAndTheListenerHearsTheOutermostPair) {
    RecordingListener listener;
    auto knob = SharedPointer<CAnimKnob>::adopt(new CAnimKnob(CRect(0, 0, 10, 10), &listener, 4, nullptr));
    knob->beginEdit();
    knob->beginEdit();
    knob->endEdit();
    // Two begins and one end leave the count at one, so the knob still reports an edit in
    // progress.
    EXPECT_TRUE(knob->isEditing());
    knob->endEdit();
    knob->endEdit(); // one too many: ignored
    // Both entries carry tag 4 because RecordingListener writes the control's tag, not its value,
    // for begin and end.
    EXPECT_EQ(listener.events, (Events{"begin 4", "end 4"}));
}

// A 100 by 100 offscreen frame holding a 20 by 20 knob at (10, 10). Its strip has five 20-pixel
// frames, each in its own colour from kFrameColors, so one pixel read shows which frame is drawn.
struct KnobWindow : OffscreenWindow {
    KnobWindow() : OffscreenWindow(100, 100) {
        knob = new CAnimKnob(CRect(10, 10, 30, 30), &listener, 7, guitest::strip(20, 20, guitest::frameColors(5)));
        frame->addView(knob);
    }
    RecordingListener listener;
    CAnimKnob* knob;
};

TEST(AnimKnob, TakesItsFramesFromTheStripAndDrawsTheOneOfItsValue) {
    KnobWindow w;
    EXPECT_EQ(w.knob->getNumSubPixmaps(), 5);
    // The strip is 100 pixels high and holds five frames, so 100 / 5 = 20.
    EXPECT_EQ(w.knob->getHeightOfOneImage(), 20);
    guitest::expectFramesOfValues(w, w.knob, CPoint(20, 20),
                                  {{0, 0}, {0.12f, 0}, {0.125f, 1}, {0.5f, 2}, {0.874f, 3}, {1, 4}});
}

// A 100-pixel drag upward covering half the range implies 200 pixels for the full range. A second
// move to the same point must add no value event, so exactly one value sits between begin and end.
TEST(AnimKnob, DragUpRaisesTheValueAsOneEdit) {
    KnobWindow w;
    w.knob->setValue(0);
    w.screen->mouseDown(CPoint(20, 20));
    w.screen->mouseMoved(CPoint(20, -80)); // 100 pixels up: half the range
    w.screen->mouseMoved(CPoint(20, -80)); // same place: no new value
    w.screen->mouseUp(CPoint(20, -80));
    EXPECT_FLOAT_EQ(w.knob->getValue(), 0.5f);
    EXPECT_EQ(w.listener.events, (Events{"begin 7", "value 7 0.5", "end 7"}));
    // At the knob's centre the strip shows frame 2, since 0.5 * 4 = 2.
    EXPECT_TRUE(sameRGB(w.pixel(20, 20), guitest::kFrameColors[2]));
}

// The right button is not taken and starts no edit. Both Control with a left click and a double
// click reset to the default value. Each reset is reported as a whole begin/value/end triple and
// asks for no further moved or up events.
TEST(AnimKnob, RightPressIsRefusedAndDefaultClickResets) {
    KnobWindow w;
    w.knob->setDefaultValue(0.25f);
    w.knob->setValue(1);
    EXPECT_EQ(w.screen->mouseDown(CPoint(20, 20), kRButton), kMouseEventNotHandled);
    EXPECT_TRUE(w.listener.events.empty());

    EXPECT_EQ(w.screen->mouseDown(CPoint(20, 20), kLButton | kControl),
              kMouseDownEventHandledButDontNeedMovedOrUpEvents);
    EXPECT_EQ(w.knob->getValue(), 0.25f);
    // setValue from code notifies nobody: the final event list holds only the two reset triples.
    w.knob->setValue(1);
    EXPECT_EQ(w.screen->mouseDown(CPoint(20, 20), kLButton | kDoubleClick),
              kMouseDownEventHandledButDontNeedMovedOrUpEvents);
    EXPECT_EQ(w.knob->getValue(), 0.25f);
    EXPECT_EQ(w.listener.events, (Events{"begin 7", "value 7 0.25", "end 7", "begin 7", "value 7 0.25", "end 7"}));
}

// Two wheel steps move 0.5 to 0.7, so each step is 0.1. An arrow key steps 0.01, so 0.7 becomes
// 0.69.
TEST(AnimKnob, WheelAndArrowsStepTheValue) {
    KnobWindow w;
    w.knob->setValue(0.5f);
    EXPECT_TRUE(w.screen->wheel(CPoint(20, 20), 2));
    EXPECT_FLOAT_EQ(w.knob->getValue(), 0.7f);
    // A knob does not ask for the focus on a press; the editor may give it.
    w.frame->setFocusView(w.knob);
    // keyDown answers 1 for a key the focused control took and -1 for one it left. Return is not
    // taken, and Up at the maximum is refused because the value cannot change.
    EXPECT_EQ(w.screen->keyDown(VKEY_DOWN), 1);
    EXPECT_FLOAT_EQ(w.knob->getValue(), 0.69f);
    EXPECT_EQ(w.screen->keyDown(VKEY_RETURN), -1);
    w.knob->setValue(1);
    EXPECT_EQ(w.screen->keyDown(VKEY_UP), -1) << "at the top nothing changes";
}

// A 90-pixel-wide switch with three positions. The expected values fit 30 pixels per position,
// with value = position / 2: 29.9 still gives position 0 and 30 gives position 1. Each click is
// checked against the strip frame named by getFrameIndex, which ties the drawn image to the value.
TEST(Switches, HorizontalSwitchTakesThePositionUnderTheMouse) {
    OffscreenWindow w(120, 60);
    RecordingListener listener;
    auto* sw = new CHorizontalSwitch(CRect(0, 0, 90, 20), &listener, 3, 3, 20, 3,
                                     guitest::strip(90, 20, guitest::frameColors(3)));
    w.frame->addView(sw);
    const struct {
        double x;
        float value;
    } cases[] = {{10, 0}, {45, 0.5f}, {89, 1}, {29.9, 0}, {30, 0.5f}};
    for (const auto& c : cases) {
        w.screen->click(CPoint(c.x, 10));
        EXPECT_EQ(sw->getValue(), c.value) << c.x;
        EXPECT_TRUE(sameRGB(w.pixel(5, 5), guitest::kFrameColors[sw->getFrameIndex()]));
    }
    // A drag across keeps choosing; beyond the ends it stays at the end position.
    w.screen->drag(CPoint(10, 10), CPoint(500, 10));
    // The drag ends at x = 500, far past the right edge, and the value stays at the last position.
    EXPECT_EQ(sw->getValue(), 1);
    EXPECT_EQ(sw->getNumPositions(), 3);
}

// The vertical switch takes its position count from the strip alone: 40 pixels of height holding
// four frames. A click at y = 25 falls in 20..30, the third quarter, so the index is 2 and the
// value is 2 / 3.
TEST(Switches, VerticalSwitchCountsItsFramesFromTheStrip) {
    OffscreenWindow w(60, 120);
    RecordingListener listener;
    auto* sw = new CVerticalSwitch(CRect(0, 0, 20, 40), &listener, 5, guitest::strip(20, 40, guitest::frameColors(4)));
    w.frame->addView(sw);
    EXPECT_EQ(sw->getNumSubPixmaps(), 4);
    w.screen->click(CPoint(5, 25)); // third quarter of the height
    EXPECT_FLOAT_EQ(sw->getValue(), 2.f / 3.f);
    EXPECT_TRUE(sameRGB(w.pixel(5, 5), guitest::kFrameColors[2]));
    // The listener prints 0.666667 because an ostream's default precision is six significant
    // digits.
    EXPECT_EQ(listener.events, (Events{"begin 5", "value 5 0.666667", "end 5"}));
}

TEST(OnOffButton, EachPressTogglesAndShowsTheMatchingHalf) {
    OffscreenWindow w(60, 60);
    RecordingListener listener;
    auto* button = new COnOffButton(CRect(0, 0, 20, 10), &listener, 2, guitest::strip(20, 10, guitest::frameColors(2)));
    w.frame->addView(button);
    // A first render puts the off state on screen before any press.
    w.screen->render();
    EXPECT_TRUE(sameRGB(w.pixel(5, 5), guitest::kFrameColors[0])) << "off: upper half";

    // The press alone toggles the button, so it needs no up event. A click later does a press and
    // a release and toggles back to 0. Each toggle is reported as its own begin/value/end triple.
    EXPECT_EQ(w.screen->mouseDown(CPoint(5, 5)), kMouseDownEventHandledButDontNeedMovedOrUpEvents);
    EXPECT_EQ(button->getValue(), 1);
    EXPECT_TRUE(sameRGB(w.pixel(5, 5), guitest::kFrameColors[1])) << "on: lower half";
    w.screen->mouseUp(CPoint(5, 5));
    EXPECT_TRUE(sameRGB(w.pixel(5, 5), guitest::kFrameColors[1])) << "the release changes nothing";
    w.screen->click(CPoint(5, 5));
    EXPECT_EQ(button->getValue(), 0);
    EXPECT_EQ(listener.events, (Events{"begin 2", "value 2 1", "end 2", "begin 2", "value 2 0", "end 2"}));
}

// With kPostListenerUpdate and no strip, the press leaves the value alone and a release inside the
// view toggles it. The drag ends at (50, 50), outside the 20 by 10 view, so the value stays 1.
TEST(OnOffButton, PostUpdateStyleActsOnReleaseInside) {
    OffscreenWindow w(60, 60);
    RecordingListener listener;
    auto* button = new COnOffButton(CRect(0, 0, 20, 10), &listener, 2, nullptr, COnOffButton::kPostListenerUpdate);
    w.frame->addView(button);
    w.screen->mouseDown(CPoint(5, 5));
    EXPECT_EQ(button->getValue(), 0);
    w.screen->mouseUp(CPoint(5, 5));
    EXPECT_EQ(button->getValue(), 1);
    w.screen->drag(CPoint(5, 5), CPoint(50, 50)); // released outside
    EXPECT_EQ(button->getValue(), 1);
}

// The value is 1 while the button is pressed over it, 0 when the mouse moves off, 1 again back on,
// and 0 on release. All four changes fall inside one begin/end pair for tag -1.
TEST(TextButton, KickStyleIsUpWhilePressedAndDownOnRelease) {
    OffscreenWindow w(100, 60);
    RecordingListener listener;
    auto* button = new CTextButton(CRect(10, 10, 50, 40), &listener, -1, "OK");
    w.frame->addView(button);
    w.screen->mouseDown(CPoint(20, 20));
    EXPECT_EQ(button->getValue(), 1);
    w.screen->mouseMoved(CPoint(80, 50)); // off the button: up again
    w.screen->mouseMoved(CPoint(20, 20)); // back on
    w.screen->mouseUp(CPoint(20, 20));
    EXPECT_EQ(button->getValue(), 0);
    EXPECT_EQ(listener.events,
              (Events{"begin -1", "value -1 1", "value -1 0", "value -1 1", "value -1 0", "end -1"}));
}

// A blue container lies under a label of the same size. While the label is opaque, its grey back
// colour covers the blue, so a pixel with red below 64 can only come from text.
TEST(TextLabel, DrawsBackColourUnlessTransparentAndItsText) {
    OffscreenWindow w(120, 40);
    auto* under = new CViewContainer(CRect(0, 0, 120, 40));
    under->setBackgroundColor(CColor(0, 0, 255));
    w.frame->addView(under);
    auto* label = new CTextLabel(CRect(0, 0, 120, 40), "WWWW");
    label->setBackColor(CColor(192, 192, 192));
    label->setFontColor(kBlackCColor);
    // A transparent frame colour means any border draws nothing, so the border adds no dark pixels
    // to the count.
    label->setFrameColor(kTransparentCColor);
    w.frame->addView(label);
    w.screen->render();
    EXPECT_EQ(w.pixel(2, 2), CColor(192, 192, 192));
    int dark = 0;
    for (int x = 0; x < 120; ++x)
        for (int y = 0; y < 40; ++y)
            dark += w.pixel(x, y).red < 64 ? 1 : 0;
    EXPECT_GT(dark, 20) << "the text is drawn";

    // A transparent label with empty text must let the container's blue show. invalid marks the
    // label for redraw, and flush redraws it.
    label->setTransparency(true);
    label->setText("");
    label->invalid();
    w.screen->flush();
    EXPECT_EQ(w.pixel(2, 2), CColor(0, 0, 255));
    // A label takes no press: it falls through to what lies below.
    EXPECT_EQ(w.screen->mouseDown(CPoint(5, 5)), kMouseEventNotHandled);
}

// A copy keeps the tag, the value, the strip's frame count and the view rectangle, but it is
// attached to no frame. isTypeOf accepts the control's own class name and the CControl base, and
// refuses an unrelated class.
TEST(Copies, ControlsCopyTheirSettingsButNotTheirPlace) {
    RecordingListener listener;
    auto knob = SharedPointer<CAnimKnob>::adopt(
        new CAnimKnob(CRect(1, 2, 21, 22), &listener, 9, guitest::strip(20, 20, guitest::frameColors(3))));
    knob->setValue(0.75f);
    // newCopy returns a raw pointer. adopt takes it over so the copy is released when the test
    // ends.
    auto copy = SharedPointer<CAnimKnob>::adopt(static_cast<CAnimKnob*>(knob->newCopy()));
    EXPECT_EQ(copy->getTag(), 9);
    EXPECT_EQ(copy->getValue(), 0.75f);
    EXPECT_EQ(copy->getNumSubPixmaps(), 3);
    EXPECT_EQ(copy->getViewSize(), CRect(1, 2, 21, 22));
    EXPECT_FALSE(copy->isAttached());
    EXPECT_TRUE(copy->isTypeOf("CAnimKnob"));
    EXPECT_TRUE(copy->isTypeOf("CControl"));
    EXPECT_FALSE(copy->isTypeOf("COnOffButton"));
}

} // namespace
