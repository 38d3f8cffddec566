// Views, containers and the frame: event dispatch, capture, focus, drawing
// and invalidation, checked through an offscreen window.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "GuiTestSupport.h"
#include "platform/gui/CDrawContext.h"
#include "platform/gui/CViewContainer.h"

using namespace VSTGUI;
using guitest::OffscreenWindow;

namespace {

// A view that fills itself with a colour and logs the events it gets as
// "<name> <event> <x>,<y>".
class ProbeView : public CView {
public:
    // Defaults are a white fill and accepting presses. Passing kMouseEventNotHandled makes the
    // view refuse presses so they fall through to views beneath it.
    ProbeView(const CRect& size, std::string name, std::vector<std::string>& log, CColor color = kWhiteCColor,
              CMouseEventResult downResult = kMouseEventHandled)
        : CView(size), color(color), name(std::move(name)), log(log), downResult(downResult) {}

    void draw(CDrawContext* context) override {
        context->setFillColor(color);
        context->drawRect(getViewSize(), kDrawFilled);
        // Clearing the dirty flag after drawing keeps idle from redrawing the view until
        // setDirty(true) is called again.
        setDirty(false);
    }
    CMouseEventResult onMouseDown(CPoint& where, const CButtonState&) override {
        record("down", where);
        return downResult;
    }
    CMouseEventResult onMouseMoved(CPoint& where, const CButtonState&) override {
        record("moved", where);
        return kMouseEventHandled;
    }
    CMouseEventResult onMouseUp(CPoint& where, const CButtonState&) override {
        record("up", where);
        // The hook runs after "up" is logged, so the log holds it even when the hook removes the
        // view.
        if (onUp)
            onUp(this);
        return kMouseEventHandled;
    }
    bool onWheel(const CPoint& where, const float& distance, const CButtonState&) override {
        // The distance is cut to an int for the log, for example 1 gives "wheel1" and -1 gives
        // "wheel-1".
        record("wheel" + std::to_string(static_cast<int>(distance)), where);
        return true;
    }
    int32 onKeyDown(VstKeyCode& key) override {
        log.push_back(name + " key " + std::to_string(key.virt));
        // Returning 1 marks the key as handled; the frame's keyDown passes that on, and returns -1
        // when no view has focus.
        return 1;
    }
    ~ProbeView() override {
        // Lets a test observe deletion through its own flag without touching the freed view.
        if (destroyed != nullptr)
            *destroyed = true;
    }

    // Called from onMouseUp with the view itself; tests use it to remove views or close the frame
    // mid-event.
    std::function<void(ProbeView*)> onUp;
    // Points at a flag owned by the test, which must outlive the view.
    bool* destroyed = nullptr;
    CColor color;

private:
    // Coordinates are cut to ints and are the ones the view was handed, so they show which
    // coordinate space dispatch uses.
    void record(const std::string& event, const CPoint& where) {
        log.push_back(name + " " + event + " " + std::to_string(static_cast<int>(where.x)) + "," +
                      std::to_string(static_cast<int>(where.y)));
    }

    std::string name;
    // Held by reference, so the test's vector must outlive every probe writing to it.
    std::vector<std::string>& log;
    CMouseEventResult downResult;
};

TEST(ViewTree, PressGoesToTopmostViewAndItKeepsTheMouseUntilRelease) {
    OffscreenWindow window;
    std::vector<std::string> log;
    window.frame->addView(new ProbeView(CRect(10, 10, 60, 60), "below", log));
    window.frame->addView(new ProbeView(CRect(40, 40, 90, 90), "above", log));

    // Later-added views stack above earlier ones.
    window.screen->mouseDown(CPoint(50, 50));     // both contain it: the later one is on top
    window.screen->mouseMoved(CPoint(20, 20));    // over "below" now, but "above" has the mouse
    window.screen->mouseUp(CPoint(20, 20));
    window.screen->mouseMoved(CPoint(20, 20), 0); // no press: nobody captured

    EXPECT_EQ(log, (std::vector<std::string>{"above down 50,50", "above moved 20,20", "above up 20,20"}));
}

// Stacking follows the order of addition: narrow is on top, then disabled, refusing and bottom.
TEST(ViewTree, RefusedPressFallsThroughAndDisabledOrOutsideMouseableAreaIsSkipped) {
    OffscreenWindow window;
    std::vector<std::string> log;
    window.frame->addView(new ProbeView(CRect(0, 0, 100, 100), "bottom", log));
    auto* refusing = new ProbeView(CRect(0, 0, 100, 100), "refusing", log, kWhiteCColor, kMouseEventNotHandled);
    window.frame->addView(refusing);
    auto* disabled = new ProbeView(CRect(0, 0, 100, 100), "disabled", log);
    disabled->setMouseEnabled(false);
    window.frame->addView(disabled);
    auto* narrow = new ProbeView(CRect(0, 0, 100, 100), "narrow", log);
    narrow->setMouseableArea(CRect(0, 0, 10, 10));
    window.frame->addView(narrow);

    // At 50,50 narrow's mouseable area misses and disabled is skipped. refusing logs a down but
    // returns not handled, so bottom gets the down and the up, and refusing sees no up.
    window.screen->click(CPoint(50, 50));
    // At 5,5 narrow is topmost and its mouseable area holds the point, so it takes the whole
    // click.
    window.screen->click(CPoint(5, 5));

    EXPECT_EQ(log, (std::vector<std::string>{"refusing down 50,50", "bottom down 50,50", "bottom up 50,50",
                                             "narrow down 5,5", "narrow up 5,5"}));
}

TEST(ViewTree, NestedContainersHandTheirChildrenLocalCoordinates) {
    OffscreenWindow window;
    std::vector<std::string> log;
    auto* outer = new CViewContainer(CRect(20, 30, 180, 140));
    auto* inner = new CViewContainer(CRect(10, 10, 100, 100));
    auto* probe = new ProbeView(CRect(5, 5, 25, 25), "probe", log);
    inner->addView(probe);
    outer->addView(inner);
    window.frame->addView(outer);

    // 37,48 in the frame, minus outer's origin 20,30 and inner's origin 10,10, gives 7,8. That is
    // a point in inner's coordinates, and it lies inside the probe's rect 5..25, which is what the
    // probe is handed.
    window.screen->click(CPoint(20 + 10 + 7, 30 + 10 + 8));

    EXPECT_EQ(log, (std::vector<std::string>{"probe down 7,8", "probe up 7,8"}));
    CPoint p(7, 8);
    // localToFrame adds the origins back: 7+10+20 = 37 and 8+10+30 = 48.
    EXPECT_EQ(probe->localToFrame(p), CPoint(37, 48));
    // With true, the search descends to the deepest view; with false, it stops at the frame's
    // direct child.
    EXPECT_EQ(window.frame->getViewAt(CPoint(37, 48), true), probe);
    EXPECT_EQ(window.frame->getViewAt(CPoint(37, 48), false), outer);
}

TEST(ViewTree, ViewRemovedByItsOwnHandlerLivesUntilTheEventReturns) {
    OffscreenWindow window;
    std::vector<std::string> log;
    bool destroyed = false;
    auto* box = new CViewContainer(CRect(0, 0, 100, 100));
    auto* probe = new ProbeView(CRect(10, 10, 50, 50), "probe", log);
    probe->destroyed = &destroyed;
    box->addView(probe);
    window.frame->addView(box);
    // The handler takes the whole box (and with it the probe) out of the frame.
    probe->onUp = [&](ProbeView* self) {
        // The box goes out with true, and after the click the probe is found destroyed. Inside
        // this handler, though, it must still be alive.
        window.frame->removeView(box, true);
        EXPECT_FALSE(destroyed);
        self->color = kRedCColor; // still safe to touch
    };

    window.screen->click(CPoint(20, 20));

    // Destruction happened once the click's dispatch returned.
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(window.frame->getNbViews(), 0);
    // Nothing holds on to the dead view: later events reach nobody.
    window.screen->click(CPoint(20, 20));
    // Only the first click's down and up are logged; the second click found no view.
    EXPECT_EQ(log.size(), 2u);
}

TEST(ViewTree, FrameClosedByAHandlerGoesOnceTheEventHasReturned) {
    std::vector<std::string> log;
    auto* frame = new CFrame(CRect(0, 0, 100, 100), nullptr);
    // Opened without a run-loop config, unlike the tooltip fixture.
    frame->open(nullptr, PlatformType::kOffscreen);
    OffscreenFrame* screen = OffscreenFrame::of(frame);
    bool destroyed = false;
    auto* probe = new ProbeView(CRect(0, 0, 50, 50), "probe", log);
    probe->destroyed = &destroyed;
    probe->onUp = [&](ProbeView*) {
        frame->close();
        EXPECT_FALSE(destroyed);
    };
    frame->addView(probe);
    // The extra reference keeps the frame object readable after close gives up the frame's own
    // hold.
    SharedPointer<CFrame> watch(frame);
    screen->click(CPoint(10, 10));
    EXPECT_TRUE(destroyed);
    EXPECT_FALSE(watch->isOpen());
    // A count of 1 means closing dropped every other reference, including any held during
    // dispatch.
    EXPECT_EQ(watch->getNbReference(), 1) << "only this test still holds it";
}

TEST(ViewTree, DrawsChildrenInOrderInsideTheirContainers) {
    OffscreenWindow window(100, 100);
    std::vector<std::string> log;
    auto* panel = new CViewContainer(CRect(10, 10, 90, 90));
    panel->setBackgroundColor(CColor(0, 0, 255));
    panel->addView(new ProbeView(CRect(0, 0, 30, 30), "a", log, CColor(255, 0, 0)));
    panel->addView(new ProbeView(CRect(20, 20, 50, 50), "b", log, CColor(0, 255, 0)));
    auto* hidden = new ProbeView(CRect(60, 60, 70, 70), "hidden", log, CColor(255, 255, 255));
    panel->addView(hidden);
    // Hidden after being added, so it stays a child but must not be drawn.
    hidden->setVisible(false);
    window.frame->addView(panel);
    window.screen->render();

    EXPECT_EQ(window.pixel(5, 5), CColor(0, 0, 0));        // frame: opaque black
    EXPECT_EQ(window.pixel(15, 15), CColor(255, 0, 0));    // a at panel (0..30)
    // b at panel 20..50 is frame 30..60, overlapping a's frame 10..40 in 30..40; b, added later,
    // is drawn over a.
    EXPECT_EQ(window.pixel(35, 35), CColor(0, 255, 0));    // b over a where they meet
    EXPECT_EQ(window.pixel(75, 75), CColor(0, 0, 255));    // hidden view not drawn
    EXPECT_EQ(window.pixel(89, 89), CColor(0, 0, 255));
    // The panel's right and bottom edges are exclusive: 89 is inside and 90 is outside.
    EXPECT_EQ(window.pixel(90, 90), CColor(0, 0, 0));      // panel ends
}

TEST(ViewTree, OnlyInvalidatedPartsAreRedrawnAndIdleRedrawsDirtyViews) {
    OffscreenWindow window(100, 100);
    std::vector<std::string> log;
    auto* probe = new ProbeView(CRect(0, 0, 50, 50), "p", log, CColor(255, 0, 0));
    window.frame->addView(probe);
    window.screen->render();

    // Changing the field invalidates nothing by itself.
    probe->color = CColor(0, 255, 0);
    // flush repaints only invalidated regions, so the old red stays.
    window.screen->flush();
    EXPECT_EQ(window.pixel(10, 10), CColor(255, 0, 0)) << "nothing was invalidated";

    // Marking the view dirty lets idle redraw it.
    probe->setDirty(true);
    window.frame->idle();
    EXPECT_EQ(window.pixel(10, 10), CColor(0, 255, 0));
    // draw cleared the flag again.
    EXPECT_FALSE(probe->isDirty());
}

TEST(ViewTree, KeysGoToTheFocusViewChosenByPressAndRemovalClearsIt) {
    OffscreenWindow window;
    std::vector<std::string> log;
    auto* focusable = new ProbeView(CRect(0, 0, 50, 50), "f", log);
    focusable->setWantsFocus(true);
    window.frame->addView(focusable);
    window.frame->addView(new ProbeView(CRect(60, 0, 100, 50), "plain", log));

    // Nothing has focus, so the key is reported as unhandled (-1).
    EXPECT_EQ(window.screen->keyDown(VKEY_UP), -1);
    // A press on a view that wants focus makes it the focus view.
    window.screen->click(CPoint(10, 10));
    EXPECT_EQ(window.frame->getFocusView(), focusable);
    EXPECT_EQ(window.screen->keyDown(VKEY_UP), 1);
    window.screen->click(CPoint(70, 10)); // a view that wants no focus takes it away
    EXPECT_EQ(window.frame->getFocusView(), nullptr);

    window.screen->click(CPoint(10, 10));
    // Removing the focus view must clear the frame's focus pointer.
    window.frame->removeView(focusable);
    EXPECT_EQ(window.frame->getFocusView(), nullptr);
    EXPECT_EQ(window.screen->keyDown(VKEY_UP), -1);
    // The last log entry is still the second click's up, so no key reached the removed view.
    EXPECT_EQ(log.back(), "f up 10,10");
}

TEST(ViewTree, WheelGoesToTheTopmostViewUnderTheMouse) {
    OffscreenWindow window;
    std::vector<std::string> log;
    window.frame->addView(new ProbeView(CRect(0, 0, 50, 50), "a", log));
    window.frame->addView(new ProbeView(CRect(25, 0, 75, 50), "b", log));
    // 30,10 lies in both a (0..50) and b (25..75); b, added later, gets it.
    EXPECT_TRUE(window.screen->wheel(CPoint(30, 10), 1));
    EXPECT_TRUE(window.screen->wheel(CPoint(10, 10), -1));
    // A point outside every view returns false and logs nothing.
    EXPECT_FALSE(window.screen->wheel(CPoint(150, 100), 1));
    EXPECT_EQ(log, (std::vector<std::string>{"b wheel1 30,10", "a wheel-1 10,10"}));
}

TEST(ViewTree, AttributesKeepTheirBytesAndTheTooltipTextReadsUpToItsZero) {
    auto view = SharedPointer<CView>::adopt(new CView(CRect(0, 0, 10, 10)));
    const char text[] = "Quorvex\n version";
    // sizeof counts the terminating zero.
    ASSERT_TRUE(view->setAttribute(kCViewTooltipAttribute, sizeof text, text));
    uint32 size = 0;
    ASSERT_TRUE(view->getAttributeSize(kCViewTooltipAttribute, size));
    // The reported size is the stored byte count, zero included.
    EXPECT_EQ(size, sizeof text);
    char small[4];
    // A buffer smaller than the attribute is refused rather than filled in part.
    EXPECT_FALSE(view->getAttribute(kCViewTooltipAttribute, sizeof small, small, size));
    // The text stops at the stored zero, so the zero is not part of the string.
    EXPECT_EQ(view->getTooltipText(), "Quorvex\n version");
    // Without a terminating zero the text still ends at the attribute's end.
    view->setAttribute(kCViewTooltipAttribute, 3, "abc");
    EXPECT_EQ(view->getTooltipText(), "abc");
}

} // namespace
