// Timers on a run loop, and the frame's tooltips that they drive.

#include <gtest/gtest.h>

#include <vector>

#include "GuiTestSupport.h"
#include "platform/gui/CTooltipSupport.h"
#include "platform/gui/CVSTGUITimer.h"
#include "platform/gui/ManualRunLoop.h"

using namespace VSTGUI;
using guitest::OffscreenWindow;

namespace {

// Timer target that stamps each timer message with the loop's current time. When stopAfter is
// nonzero, it stops the sending timer on the tick that brings the count to stopAfter. Any other
// message gets kMessageUnknown, so only timer messages are counted.
struct TickCounter : CBaseObject {
    CMessageResult notify(CBaseObject* sender, IdStringPtr message) override {
        if (!CVSTGUITimer::isTimerMessage(message))
            return kMessageUnknown;
        // Reads the clock through loop, so loop must be set before the timer first fires.
        ticks.push_back(loop->now());
        // A stopAfter of 0 means never stop. The == test fires exactly once, on the tick that
        // reaches the count.
        if (stopAfter != 0 && ticks.size() == stopAfter)
            static_cast<CVSTGUITimer*>(sender)->stop();
        return kMessageNotified;
    }
    ManualRunLoop* loop = nullptr;
    std::vector<uint64_t> ticks;
    size_t stopAfter = 0;
};

TEST(Timer, FiresAtItsPeriodOnItsLoopUntilStopped) {
    ManualRunLoop loop;
    TickCounter target;
    target.loop = &loop;
    // adopt takes over the new timer's single reference without adding one, so resetting the
    // pointer destroys the timer.
    auto timer = SharedPointer<CVSTGUITimer>::adopt(new CVSTGUITimer(&target, 50));
    timer->setRunLoop(&loop);
    // Choosing a run loop registers nothing; only start does.
    EXPECT_FALSE(loop.isTimerRegistered(timer.get()));
    ASSERT_TRUE(timer->start());
    // With a period of 50, advancing to 120 crosses 50 and 100, giving two ticks; the next would
    // be due at 150.
    loop.advance(120);
    EXPECT_EQ(target.ticks, (std::vector<uint64_t>{50, 100}));

    timer->setFireTime(20); // takes effect at once, counted from now
    EXPECT_EQ(loop.intervalOf(timer.get()), 20u);
    // Counted from 120 with the new period of 20, ticks land at 140 and 160; the old deadline at
    // 150 no longer applies.
    loop.advance(40);
    EXPECT_EQ(target.ticks, (std::vector<uint64_t>{50, 100, 140, 160}));

    timer->stop();
    loop.advance(100);
    EXPECT_EQ(target.ticks.size(), 4u);
    // Stopping removes the timer from the loop altogether rather than pausing it there.
    EXPECT_EQ(loop.timerCount(), 0u);
}

TEST(Timer, ATimerStoppedFromItsOwnTickFiresNoMore) {
    ManualRunLoop loop;
    TickCounter target;
    target.loop = &loop;
    // At period 10, advancing 100 would give ten ticks; stopping inside the second notify must end
    // them at two.
    target.stopAfter = 2;
    auto timer = SharedPointer<CVSTGUITimer>::adopt(new CVSTGUITimer(&target, 10));
    timer->setRunLoop(&loop);
    timer->start();
    loop.advance(100);
    EXPECT_EQ(target.ticks.size(), 2u);
    EXPECT_FALSE(timer->isRunning());
}

TEST(Timer, MovingARunningTimerToAnotherLoopUnregistersItFromTheFirst) {
    ManualRunLoop first;
    ManualRunLoop second;
    TickCounter target;
    auto timer = SharedPointer<CVSTGUITimer>::adopt(new CVSTGUITimer(&target, 10));
    timer->setRunLoop(&first);
    timer->start();
    // Re-homing a running timer moves its registration instead of duplicating it.
    timer->setRunLoop(&second);
    EXPECT_EQ(first.timerCount(), 0u);
    EXPECT_TRUE(second.isTimerRegistered(timer.get()));
    timer.reset(); // destroying a running timer unregisters it
    EXPECT_EQ(second.timerCount(), 0u);
}

// Fixture with a 300x200 offscreen frame driven by its own ManualRunLoop. It has a navy background
// and a view carrying tooltip text over x 0..190, y 150..200.
struct TooltipWindow {
    TooltipWindow() {
        frame = new CFrame(CRect(0, 0, 300, 200), nullptr);
        // The config hands the manual loop to the frame, so tooltip timers run only when the test
        // calls advance.
        RunLoopFrameConfig config(&loop);
        frame->open(nullptr, PlatformType::kOffscreen, &config);
        screen = OffscreenFrame::of(frame);
        auto* background = new CViewContainer(CRect(0, 0, 300, 200));
        background->setBackgroundColor(CColor(0, 0, 128));
        frame->addView(background);
        // A plain view draws nothing; it only carries the text.
        auto* region = new CView(CRect(0, 150, 190, 200));
        const char text[] = "QuorvexFree\n version: 1.0.5";
        // sizeof includes the terminating zero, so the stored attribute ends in one.
        region->setAttribute(kCViewTooltipAttribute, sizeof text, text);
        frame->addView(region);
        frame->enableTooltips(true);
        // An initial render paints the navy background that the pixel checks later compare
        // against.
        screen->render();
    }
    ~TooltipWindow() { frame->close(); }

    ManualRunLoop loop;
    CFrame* frame;
    OffscreenFrame* screen;
};

TEST(Tooltip, ShowsAfterTheMouseRestsForTheDelayAndHidesWhenItLeaves) {
    TooltipWindow w;
    CTooltipSupport* tips = w.frame->getTooltipSupport();
    ASSERT_NE(tips, nullptr);
    // The tooltip delay defaults to 1000 time units.
    EXPECT_EQ(tips->getDelay(), 1000u);

    w.screen->mouseMoved(CPoint(50, 160));
    // One unit short of the delay, so the tip must not show yet.
    w.loop.advance(999);
    EXPECT_FALSE(tips->isShown());
    w.loop.advance(1);
    ASSERT_TRUE(tips->isShown());
    EXPECT_EQ(tips->getShownText(), "QuorvexFree\n version: 1.0.5");
    // idle paints the pending tooltip into the offscreen pixels; before it, the pixel checks would
    // see only the background.
    w.frame->idle();
    const CRect tip = tips->getTipRect();
    // Two text lines need a rect at least 28 high.
    EXPECT_GE(tip.getHeight(), 28) << "two lines";
    // A pixel two in from the tip's bottom-left corner shows the tooltip fill, not the navy under
    // it.
    EXPECT_EQ(w.screen->getPixel(static_cast<int>(tip.left) + 2, static_cast<int>(tip.bottom) - 2),
              CColor(255, 255, 225));

    w.screen->mouseMoved(CPoint(250, 50)); // off the region
    // Leaving the region hides the tip at once, without waiting for a timer.
    EXPECT_FALSE(tips->isShown());
    w.frame->idle();
    EXPECT_EQ(w.screen->getPixel(static_cast<int>(tip.left) + 2, static_cast<int>(tip.bottom) - 2),
              CColor(0, 0, 128));
    // A long wait afterwards proves that no restarted timer brings the tip back.
    w.loop.advance(5000);
    EXPECT_FALSE(tips->isShown()) << "no tooltip outside the region";
}

TEST(Tooltip, APressHidesItAndMovingWithinTheViewDoesNotRestartIt) {
    TooltipWindow w;
    CTooltipSupport* tips = w.frame->getTooltipSupport();
    w.screen->mouseMoved(CPoint(10, 160));
    w.loop.advance(600);
    w.screen->mouseMoved(CPoint(20, 170)); // same view: the wait goes on
    w.loop.advance(400);
    // The moves total 600 + 400, the full delay, so the tip shows on time.
    EXPECT_TRUE(tips->isShown());
    w.screen->mouseDown(CPoint(20, 170));
    // A press hides a shown tip immediately.
    EXPECT_FALSE(tips->isShown());
    w.screen->mouseUp(CPoint(20, 170));
    // Turning tooltips off drops the support object and unregisters its timer from the loop.
    w.frame->enableTooltips(false);
    EXPECT_EQ(w.frame->getTooltipSupport(), nullptr);
    EXPECT_EQ(w.loop.timerCount(), 0u);
}

} // namespace
