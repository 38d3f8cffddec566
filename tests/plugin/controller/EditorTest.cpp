// The product editor offscreen: its views, edits to the host, values from
// the host, meters, linking and the version tooltip.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "engine/core/QELException.h"
#include "platform/gui/BundleResources.h"
#include "platform/gui/CAnimKnob.h"
#include "platform/gui/CFrame.h"
#include "platform/gui/CHorizontalSwitch.h"
#include "platform/gui/COnOffButton.h"
#include "platform/gui/CVSTGUITimer.h"
#include "plugin/controller/DonateButton.h"
#include "plugin/controller/PresetsManager.h"
#include "plugin/controller/QELRotaryAnimSwitch.h"
#include "plugin/controller/QELVUMeter.h"
#include "ProductEditorFixture.h"
#include "tests/support/BuildSkin.h"

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace VSTGUI;

namespace {

using ProductEditor = ProductEditorFixture;

// The two arrays are paired by index: rightNames[i] is the partner of leftNames[i]. The linking
// tests compare them element by element, so both must list the same seven controls in the same
// order.
const char* const rightNames[] = {"InputGainR", "BassLiftR", "BassR", "PeakR", "HighR", "ClassicPopR", "OutR"};
const char* const leftNames[] = {"InputGainL", "BassLiftL", "BassL", "PeakL", "HighL", "ClassicPopL", "OutL"};

// The test walks the first panel's controls and the editor's views side by side. It checks each
// control's tag, rectangle, concrete view class and default value. The donate button is the one
// control with no tag.
TEST_F(ProductEditor, HasOneViewPerControlAtItsRectangleWithItsKind) {
    openWindow();
    ViewRect rect{};
    ASSERT_EQ(editor->getSize(&rect), kResultOk);
    EXPECT_EQ(rect.getWidth(), 440);
    EXPECT_EQ(rect.getHeight(), 700);
    EXPECT_EQ(editor->canResize(), kResultFalse);

    // Index i of the description must be view i of getViews(), and getViewById must return that
    // same view. Reordering either side breaks the lookup.
    const auto& controls = *controller->getPanels()->front()->controls;
    ASSERT_EQ(editor->getViews().size(), controls.size());
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const auto& control = *controls[i];
        SCOPED_TRACE(control.name);
        CControl* v = editor->getViews()[i];
        EXPECT_EQ(v, editor->getViewById(control.id)) << "views follow the description's order";
        const CRect& size = v->getViewSize();
        // The donate button is tied to no parameter, so its tag is -1. Its width comes from its
        // image, so only its top-left corner is compared. The continue skips the rectangle and
        // kind checks below.
        if (control.controlType == "DonateButton") {
            EXPECT_NE(dynamic_cast<DonateButton*>(v), nullptr);
            EXPECT_EQ(v->getTag(), -1);
            EXPECT_EQ(size.left, control.x);
            EXPECT_EQ(size.top, control.y);
            EXPECT_GT(size.getWidth(), 0) << "sized by its image";
            continue;
        }
        EXPECT_EQ(v->getTag(), control.id);
        // The expected rectangle is built as left/top plus width/height. For example, x=10,
        // width=55 gives the span 10 to 65.
        EXPECT_EQ(size, CRect(control.x, control.y, control.x + control.width, control.y + control.height));
        if (control.controlType == "CAnimKnob") {
            EXPECT_NE(dynamic_cast<CAnimKnob*>(v), nullptr);
            // A control described as CAnimKnob must not come out as a meter view. It also needs
            // more than two frames in its strip.
            EXPECT_EQ(dynamic_cast<QELVUMeter*>(v), nullptr);
            EXPECT_GT(dynamic_cast<CAnimKnob*>(v)->getNumSubPixmaps(), 2);
        } else if (control.controlType == "QELVUMeter") {
            EXPECT_NE(dynamic_cast<QELVUMeter*>(v), nullptr);
        } else if (control.controlType == "COnOffButton") {
            EXPECT_NE(dynamic_cast<COnOffButton*>(v), nullptr);
        } else if (control.controlType == "CHorizontalSwitch") {
            auto* modeSwitch = dynamic_cast<CHorizontalSwitch*>(v);
            ASSERT_NE(modeSwitch, nullptr);
            // The three positions are the left, middle and right thirds that
            // LinkedEditor::clickMode clicks.
            EXPECT_EQ(modeSwitch->getNumPositions(), 3);
        } else {
            ADD_FAILURE() << "unexpected kind " << control.controlType;
        }
        // Controls marked uiOnly have no controller value to compare a default against.
        if (!control.uiOnly) {
            EXPECT_EQ(v->getDefaultValue(), control.value.load());
        }
    }
}

// The frame's first child is the panel, which covers the whole 440 by 700 window. The preset strip
// is that panel's last child.
TEST_F(ProductEditor, ShowsThePanelWithThePresetStripAboveTheControls) {
    openWindow();
    CFrame* frame = editor->getFrame();
    ASSERT_GE(frame->getNbViews(), 1);
    auto* panel = dynamic_cast<CViewContainer*>(frame->getView(0));
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->getViewSize(), CRect(0, 0, 440, 700));
    // Looking the strip up as the panel's last child only works while nothing is added after it.
    // The X11 fixture's strip() relies on the same position.
    auto* strip = dynamic_cast<PresetsManager*>(panel->getView(panel->getNbViews() - 1));
    ASSERT_NE(strip, nullptr) << "the strip is added last";
    EXPECT_EQ(strip->getViewSize(), CRect(232, 665, 437, 693));
    EXPECT_EQ(strip->getNameLabel()->getText(), "Load Presets");

    // The background really is drawn: the panel is not plain black.
    window->render();
    // The pixel is sampled from a rendered area away from any control, so it reads the background
    // image.
    const CColor pixel = window->getPixel(100, 300);
    EXPECT_GT(pixel.red + pixel.green + pixel.blue, 0);
}

// An upward drag of 40 pixels must leave the knob above 0.55. The host must see Begin, one or more
// Performs and End. The last Perform carries the view's final value.
TEST_F(ProductEditor, AKnobDragIsOneEditGestureAtTheHost) {
    openWindow();
    const CPoint centre = centreOf("BassL");
    window->drag(centre, CPoint(centre.x, centre.y - 40));
    const double value = view("BassL")->getValue();
    EXPECT_GT(value, 0.55);
    const auto edits = handler.editsOf(static_cast<ParamID>(idOf("BassL")));
    ASSERT_GE(edits.size(), 3u);
    EXPECT_EQ(edits.front().kind, HostEdit::Begin);
    EXPECT_EQ(edits.back().kind, HostEdit::End);
    EXPECT_EQ(edits[edits.size() - 2].kind, HostEdit::Perform);
    EXPECT_FLOAT_EQ(static_cast<float>(edits[edits.size() - 2].value), static_cast<float>(value));
    EXPECT_FLOAT_EQ(static_cast<float>(parameter("BassL")), static_cast<float>(value));
    // Comparing the total edit count with BassL's own count proves no other parameter was edited.
    EXPECT_EQ(handler.edits.size(), edits.size()) << "nothing else moved: the channels are not linked";
}

TEST_F(ProductEditor, DropsValuesWhileClosedAndOpensWithTheControllersValues) {
    // Both calls reach a closed editor and must be dropped. The values shown after opening come
    // from the controller, not from these calls.
    editor->setControlValue(idOf("BassL"), 0.9);
    editor->setControlValue(idOf("VUL"), 0.9);
    setParameter("BassL", 0.25);
    // A meter value sent while closed must not be left pending for a timer that does not run yet.
    EXPECT_FALSE(controller->getPanels()->front()->controls->at(idOf("VUL"))->hasPendingValue());

    openWindow();
    EXPECT_FLOAT_EQ(view("BassL")->getValue(), 0.25f);
    // Controls never set in this test show the controller's current values at open.
    EXPECT_FLOAT_EQ(view("Mix")->getValue(), 1.0f);
    EXPECT_FLOAT_EQ(view("ClassicPopR")->getValue(), 1.0f);
    EXPECT_TRUE(handler.edits.empty()) << "showing values is not editing them";

    // While open the controller's values reach the views at once.
    setParameter("PeakR", 0.125);
    EXPECT_FLOAT_EQ(view("PeakR")->getValue(), 0.125f);
    // An id that matches no control must be ignored without a lookup failure.
    editor->setControlValue(4711, 0.5); // no such control: nothing happens
}

// Meter views change only on a timer tick. Several values between two ticks collapse to the last
// one, so 0.3 then 0.8 shows 0.8. A tick for VUR leaves VUL where it was.
TEST_F(ProductEditor, AMeterShowsTheLastValueSentBetweenTwoTicks) {
    openWindow();
    tick();
    const float before = view("VUL")->getValue();
    setParameter("VUL", 0.3);
    setParameter("VUL", 0.8);
    EXPECT_EQ(view("VUL")->getValue(), before) << "meter values wait for the timer";
    tick();
    EXPECT_FLOAT_EQ(view("VUL")->getValue(), 0.8f);
    setParameter("VUR", 0.1);
    tick();
    EXPECT_FLOAT_EQ(view("VUR")->getValue(), 0.1f);
    EXPECT_FLOAT_EQ(view("VUL")->getValue(), 0.8f);

    // The needle moves on screen: the meter's pixels change with the value.
    window->render();
    const CRect meter = view("VUL")->getViewSize();
    std::vector<CColor> high;
    // Every second pixel in both directions is sampled, row by row. The second loop walks the same
    // order with index i, so high[i] pairs with the same point.
    for (int y = static_cast<int>(meter.top); y < meter.bottom; y += 2)
        for (int x = static_cast<int>(meter.left); x < meter.right; x += 2) high.push_back(window->getPixel(x, y));
    setParameter("VUL", 0.05);
    tick();
    window->render();
    int changed = 0;
    std::size_t i = 0;
    for (int y = static_cast<int>(meter.top); y < meter.bottom; y += 2)
        for (int x = static_cast<int>(meter.left); x < meter.right; x += 2) changed += window->getPixel(x, y) != high[i++];
    // More than 20 changed samples are required, so a single stray pixel cannot pass as a moving
    // needle.
    EXPECT_GT(changed, 20);
    // The meters never send anything to the host.
    EXPECT_TRUE(handler.edits.empty());
}

// Each editor has its own timer. A meter value must reach both editors whatever order their timers
// fire in. One editor's tick must not use up the value before the other draws it.
TEST_F(ProductEditor, TwoEditorsOfOneControllerBothDrawEveryMeterValue) {
    openWindow();
    auto* second = dynamic_cast<Editor*>(controller->createView("editor"));
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(second->open(nullptr, PlatformType::kOffscreen));
    controller->editorAttached(second);
    const auto tickFirst = [this] { tick(); };
    // Sending kMsgTimer straight to the second editor's notify is a tick for that editor alone.
    const auto tickSecond = [second] { second->notify(second->getTimer(), CVSTGUITimer::kMsgTimer); };
    tickFirst();
    tickSecond();

    // Each value, then the two timers in the order given; both editors show it.
    enum Order { FirstThenSecond, SecondThenFirst, FirstTwiceThenSecond };
    const struct {
        const char* meter;
        double value;
        Order order;
    } cases[] = {
        {"VUL", 0.9, FirstThenSecond},      {"VUL", 0.2, SecondThenFirst},  {"VUR", 0.7, FirstThenSecond},
        {"VUL", 0.6, FirstTwiceThenSecond}, {"VUR", 0.3, SecondThenFirst},  {"VUR", 0.35, FirstTwiceThenSecond},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.meter) + " " + std::to_string(c.value));
        setParameter(c.meter, c.value);
        // Traced per order: SecondThenFirst runs second then first, FirstThenSecond runs first
        // then second, and FirstTwiceThenSecond runs first, first, second. The extra first tick
        // checks that a repeated tick does not clear the value before the second editor reads it.
        if (c.order == SecondThenFirst) tickSecond();
        tickFirst();
        if (c.order == FirstTwiceThenSecond) tickFirst();
        if (c.order != SecondThenFirst) tickSecond();
        EXPECT_FLOAT_EQ(view(c.meter)->getValue(), static_cast<float>(c.value));
        EXPECT_FLOAT_EQ(second->getViewById(idOf(c.meter))->getValue(), static_cast<float>(c.value));
    }

    // The editor is detached from the controller before it is closed. This way no later parameter
    // change is routed to a closed editor.
    controller->editorRemoved(second);
    second->close();
    second->release();
}

// EXPECT_DEBUG_DEATH requires the statement to abort only in debug builds. In release builds the
// calls just run.
TEST_F(ProductEditor, ValuesReachAnOpenEditorOnItsOwnThreadOnly) {
    openWindow();
    // The editor's maps and views belong to the host's main thread; debug
    // builds stop a value that comes from elsewhere.
    EXPECT_DEBUG_DEATH(
        {
            std::thread other([this] { editor->setControlValue(idOf("VUL"), 0.25); });
            other.join();
        },
        "");
    // Nor may the controller walk its editors from another thread.
    EXPECT_DEBUG_DEATH(
        {
            std::thread other([this] { setParameter("VUR", 0.25); });
            other.join();
        },
        "");
}

TEST_F(ProductEditor, FindsTheParameterUnderAPointButNeverTheDonateButton) {
    openWindow();
    // id starts at 999 so that a kResultOk with the right id proves findParameter wrote it.
    ParamID id = 999;
    const CPoint knob = centreOf("PeakR");
    EXPECT_EQ(editor->findParameter(static_cast<int32>(knob.x), static_cast<int32>(knob.y), id), kResultOk);
    EXPECT_EQ(id, static_cast<ParamID>(idOf("PeakR")));
    // The point (5, 300) falls on the background, which maps to no parameter.
    EXPECT_EQ(editor->findParameter(5, 300, id), kResultFalse); // the background
    const CPoint donate = centreOf("DonateButton");
    EXPECT_EQ(editor->findParameter(static_cast<int32>(donate.x), static_cast<int32>(donate.y), id), kResultFalse);
    EXPECT_EQ(editor->executeMenuItem(1), kResultFalse);

    // Nor does its value go to the host.
    editor->valueChanged(view("DonateButton"));
    EXPECT_TRUE(handler.edits.empty());
}

TEST_F(ProductEditor, ShowsTheVersionTooltipOverTheMakersPlate) {
    openWindow();
    // The point (100, 680) lies inside the expected region (0,660)-(190,700). getViewAt must
    // return that region itself, not a control drawn over it.
    CView* region = editor->getFrame()->getViewAt(CPoint(100, 680));
    ASSERT_NE(region, nullptr);
    EXPECT_EQ(region->getViewSize(), CRect(0, 660, 190, 700));
    EXPECT_EQ(region->getTooltipText(), "QuorvexFree\n version: 1.0.5");
    EXPECT_NE(editor->getFrame()->getTooltipSupport(), nullptr);
}

TEST_F(ProductEditor, CloseLeavesNothingBehindAndTheWindowOpensAgain) {
    openWindow();
    // A second open on an open editor returns false and must leave the first window intact.
    EXPECT_FALSE(editor->open(nullptr, PlatformType::kOffscreen)) << "already open";
    closeWindow();
    EXPECT_EQ(editor->getFrame(), nullptr);
    EXPECT_TRUE(editor->getViews().empty());
    EXPECT_EQ(editor->getViewById(idOf("BassL")), nullptr);
    // These three calls happen while closed. setControlValue and tick must do nothing, and the
    // reopened window must show the controller's 0.75.
    editor->setControlValue(idOf("BassL"), 0.5);
    tick();
    setParameter("BassL", 0.75);
    openWindow();
    EXPECT_FLOAT_EQ(view("BassL")->getValue(), 0.75f);
}

// --- Linking -----------------------------------------------------------------------------------

class LinkedEditor : public ProductEditorFixture {
protected:
    // Moves the mode switch the way the user does: a click on its left,
    // middle or right third.
    void clickMode(int position) {
        // The click x is left + width * (2p+1) / 6, the centre of third p. For a 60-wide switch at
        // left 0, positions 0, 1 and 2 click at x=10, 30 and 50. The click y is the vertical
        // middle.
        const CRect& size = view("Mode")->getViewSize();
        window->click(CPoint(size.left + size.getWidth() * (position * 2 + 1) / 6, (size.top + size.bottom) / 2));
    }
};

// The left position links the channels and copies each left value to its right partner. It also
// changes the timer's fire time from 50 to 2. Only right controls whose value differs get an edit,
// each a full Begin/Perform/End.
TEST_F(LinkedEditor, TheLeftPositionLinksAndCopiesEveryLeftValueToTheRight) {
    setParameter("InputGainL", 0.8);
    setParameter("BassL", 0.7);
    setParameter("OutL", 0.3);
    setParameter("OutR", 0.3); // already equal: no edit for it
    // The controller hands OutR back to the host as a copy it may not hold
    // (ProductController tests); the editor's own edits are counted from here.
    handler.edits.clear();
    // Clearing happens before opening, so only edits caused by the mode click are counted.
    openWindow();
    EXPECT_EQ(editor->getTimer()->getFireTime(), 50u);
    clickMode(0);
    EXPECT_FLOAT_EQ(view("Mode")->getValue(), 0.0f);
    EXPECT_TRUE(editor->isLinked());
    EXPECT_EQ(editor->getTimer()->getFireTime(), 2u);
    // The view values must be exactly equal, not just close, because the copy takes the left value
    // unchanged.
    for (std::size_t i = 0; i < std::size(leftNames); ++i) {
        SCOPED_TRACE(rightNames[i]);
        EXPECT_EQ(view(rightNames[i])->getValue(), view(leftNames[i])->getValue());
        EXPECT_FLOAT_EQ(static_cast<float>(parameter(rightNames[i])), view(leftNames[i])->getValue());
    }
    // Edits for the right controls that changed, each a whole gesture.
    for (const char* name : {"InputGainR", "BassR"}) {
        const auto edits = handler.editsOf(static_cast<ParamID>(idOf(name)));
        ASSERT_EQ(edits.size(), 3u) << name;
        EXPECT_EQ(edits[0].kind, HostEdit::Begin);
        EXPECT_EQ(edits[1].kind, HostEdit::Perform);
        EXPECT_EQ(edits[2].kind, HostEdit::End);
    }
    EXPECT_FLOAT_EQ(static_cast<float>(handler.editsOf(static_cast<ParamID>(idOf("BassR")))[1].value), 0.7f);
    for (const char* name : {"OutR", "PeakR", "HighR", "BassLiftR", "ClassicPopR"})
        EXPECT_TRUE(handler.editsOf(static_cast<ParamID>(idOf(name))).empty()) << name;
    // Copying left to right must never edit a left parameter.
    for (const char* name : leftNames) EXPECT_TRUE(handler.editsOf(static_cast<ParamID>(idOf(name))).empty()) << name;
    EXPECT_TRUE(handler.gesturesAreClosed());
}

TEST_F(LinkedEditor, TheMiddlePositionUnlinksAndChangesNothingElse) {
    openWindow();
    // Position 2, the right third, links as well.
    clickMode(2);
    EXPECT_TRUE(editor->isLinked());
    setParameter("BassL", 0.9); // from the host: the controller mirrors it, one edit of BassR,
    setParameter("VUL", 0.1);   // as the host's moment ends (a block's meters)
    EXPECT_FLOAT_EQ(view("BassR")->getValue(), 0.9f);
    // Three edits for BassR means the host-side mirror is one full gesture. BassL itself gets none
    // because its value came from the host.
    ASSERT_EQ(handler.editsOf(static_cast<ParamID>(idOf("BassR"))).size(), 3u);
    EXPECT_TRUE(handler.editsOf(static_cast<ParamID>(idOf("BassL"))).empty());
    EXPECT_TRUE(handler.gesturesAreClosed());
    handler.edits.clear();
    clickMode(1);
    EXPECT_FLOAT_EQ(view("Mode")->getValue(), 0.5f);
    EXPECT_FALSE(editor->isLinked());
    // After unlinking through the middle position, the fire time is 20.
    EXPECT_EQ(editor->getTimer()->getFireTime(), 20u);
    // Every edit recorded after the middle click must be the Mode parameter's own.
    for (const HostEdit& edit : handler.edits) EXPECT_EQ(edit.id, static_cast<ParamID>(idOf("Mode")));
    EXPECT_FLOAT_EQ(view("BassR")->getValue(), 0.9f);
    setParameter("BassL", 0.2); // apart: nothing mirrored
    EXPECT_FLOAT_EQ(view("BassR")->getValue(), 0.9f);
}

// While linked, dragging either side moves the other, in both directions. The partner's
// second-to-last edit is the Perform, the last being its End, and it must carry the turned knob's
// value.
TEST_F(LinkedEditor, WhileLinkedEachPairedEditMovesItsPartnerBothWays) {
    openWindow();
    clickMode(2);
    handler.edits.clear();
    struct Case {
        const char* turned;
        const char* partner;
    };
    for (const Case& c : {Case{"BassL", "BassR"}, Case{"BassR", "BassL"}, Case{"OutR", "OutL"}}) {
        SCOPED_TRACE(c.turned);
        const CPoint centre = centreOf(c.turned);
        window->drag(centre, CPoint(centre.x, centre.y - 30));
        const float value = view(c.turned)->getValue();
        EXPECT_EQ(view(c.partner)->getValue(), value);
        EXPECT_FLOAT_EQ(static_cast<float>(parameter(c.partner)), value);
        const auto partnerEdits = handler.editsOf(static_cast<ParamID>(idOf(c.partner)));
        ASSERT_FALSE(partnerEdits.empty());
        EXPECT_FLOAT_EQ(static_cast<float>(partnerEdits[partnerEdits.size() - 2].value), value);
    }
    EXPECT_TRUE(handler.gesturesAreClosed());

    // The mix has no partner.
    handler.edits.clear();
    const CPoint mix = centreOf("Mix");
    window->drag(mix, CPoint(mix.x, mix.y + 30));
    // Every edit from dragging the mix must be for Mix itself, since the mix has no partner.
    for (const HostEdit& edit : handler.edits) EXPECT_EQ(edit.id, static_cast<ParamID>(idOf("Mix")));
}

// The screen links the channels for exactly the mode values the processor
// links them for (above 0.666667 or below 0.33333), including those between
// 0.666667 and 0.66667.
TEST_F(LinkedEditor, TheModeLinksTheChannelsWhereTheProcessorDoes) {
    openWindow();
    // Each pair is a mode value and whether it must link. For example, 0.5 is the middle,
    // unlinked, and 0.0 is the left, linked. The values sit just either side of the two limits.
    const std::pair<float, bool> cases[] = {{0.5f, false},       {0.6666665f, false}, {0.6666675f, true},
                                            {0.6666695f, true},  {0.66667f, true},    {1.0f, true},
                                            {0.33332f, true},    {0.3333315f, false}, {0.0f, true}};
    for (const auto& [value, linked] : cases) {
        // Setting the view and calling valueChanged goes through the editor's own switch path
        // without a mouse click.
        view("Mode")->setValue(value);
        editor->valueChanged(view("Mode"));
        EXPECT_EQ(editor->isLinked(), linked) << value;
    }
}

// A linked mode reached from the host before opening is shown on the switch but does not link this
// editor. Only an edit from this editor's switch links. So dragging BassL leaves BassR at 0.5 with
// no edits.
TEST_F(LinkedEditor, NothingIsMirroredUntilThisEditorsModeSwitchLinks) {
    setParameter("Mode", 1.0); // linked stereo before the window opens
    openWindow();
    EXPECT_FLOAT_EQ(view("Mode")->getValue(), 1.0f);
    EXPECT_FALSE(editor->isLinked());
    const CPoint centre = centreOf("BassL");
    window->drag(centre, CPoint(centre.x, centre.y - 30));
    EXPECT_FLOAT_EQ(view("BassR")->getValue(), 0.5f);
    EXPECT_TRUE(handler.editsOf(static_cast<ParamID>(idOf("BassR"))).empty());
}

// A UI description whose mode switch has pairs without their controls.
class HalfDescriptionController : public QelVst3Controller {
public:
    // The description holds a single Mode control and no left/right controls. Linking therefore
    // finds no partner views.
    std::shared_ptr<Bytes> getUIDescription() override {
        const std::string text =
            "<?xml version=\"1.0\"?><System><Panels><Panel Name=\"P\" Background=\"background.png\"><UIControls>"
            "<Control Name=\"Mode\" Value=\"0.5\"><Properties Image=\"Horizontal3PSwitch.png\" "
            "UIControlType=\"CHorizontalSwitch\" X=\"0\" Y=\"0\" NumberOfImages=\"3\" HeightOfOneImage=\"40\" "
            "Width=\"60\" Height=\"40\"/></Control>"
            "</UIControls></Panel></Panels></System>";
        return std::make_shared<Bytes>(text.begin(), text.end());
    }
};

// The skin folder is set for loading images and reset to an empty string at the end, so later
// tests do not inherit it.
TEST(EditorWithoutPairs, AModeEditThatCannotLinkStillReachesTheHostAndThrowsNothing) {
    BundleResources::setDirectory(BuildSkin::folder().string());
    auto* controller = new HalfDescriptionController();
    ASSERT_EQ(controller->initialize(nullptr), kResultOk);
    RecordingComponentHandler handler;
    controller->setComponentHandler(&handler);
    auto* editor = new Editor(controller);
    ASSERT_TRUE(editor->open(nullptr, PlatformType::kOffscreen));
    // The id 0 is the description's only control, the mode switch.
    CControl* mode = editor->getViewById(0);
    ASSERT_NE(mode, nullptr);
    mode->setValue(0.0f);
    EXPECT_NO_THROW(editor->valueChanged(mode));
    // Calling valueChanged directly sends a single Perform without Begin or End. Linking to absent
    // controls must add nothing to that.
    ASSERT_EQ(handler.edits.size(), 1u);
    EXPECT_EQ(handler.edits[0].kind, HostEdit::Perform);
    editor->close();
    editor->release();
    controller->terminate();
    controller->release();
    BundleResources::setDirectory("");
}

// --- Building failures -------------------------------------------------------------------------

class DescribedController : public QelVst3Controller {
public:
    // The given control XML is wrapped in a one-panel description, so each test describes exactly
    // the controls it needs.
    explicit DescribedController(std::string controls) : controls(std::move(controls)) {}
    std::shared_ptr<Bytes> getUIDescription() override {
        const std::string text = "<?xml version=\"1.0\"?><System><Panels><Panel Name=\"P\" Background=\"background.png\">"
                                 "<UIControls>" + controls + "</UIControls></Panel></Panels></System>";
        return std::make_shared<Bytes>(text.begin(), text.end());
    }

private:
    std::string controls;
};

// Control B has a type the framework cannot build. Opening must fail and discard control A, which
// was built before it.
TEST(FrameworkEditor, AnUnknownControlTypeRefusesTheWindowAndLeavesNothingBehind) {
    BundleResources::setDirectory(BuildSkin::folder().string());
    auto* controller = new DescribedController(
        "<Control Name=\"A\" Value=\"0.5\"><Properties Image=\"chicken.png\" UIControlType=\"CAnimKnob\" X=\"0\" Y=\"0\" Width=\"55\" Height=\"55\"/></Control>"
        "<Control Name=\"B\" Value=\"0.5\"><Properties Image=\"chicken.png\" UIControlType=\"CSlider\" X=\"0\" Y=\"0\" Width=\"55\" Height=\"55\"/></Control>");
    ASSERT_EQ(controller->initialize(nullptr), kResultOk);
    IPlugView* view = controller->createView("editor");
    auto* editor = dynamic_cast<QelVst3Editor*>(view);
    ASSERT_NE(editor, nullptr);
    // createView returns the framework's QelVst3Editor, not the product's Editor subclass.
    EXPECT_EQ(dynamic_cast<Editor*>(view), nullptr) << "the framework makes its own editor";
    EXPECT_FALSE(editor->open(nullptr, PlatformType::kOffscreen));
    EXPECT_EQ(editor->getFrame(), nullptr);
    EXPECT_TRUE(editor->getViews().empty());
    // Only the exact name "editor" gives a view: a different case or a null name gives nullptr.
    EXPECT_EQ(controller->createView("Editor"), nullptr);
    EXPECT_EQ(controller->createView(nullptr), nullptr);
    editor->release();
    controller->terminate();
    controller->release();
    BundleResources::setDirectory("");
}

TEST(FrameworkEditor, SizesRotarySwitchesFromTheDescriptionOrFromTheirImage) {
    // Without the build's images the test returns early and counts as passed.
    if (!ProductEditorFixture::useTheBuildsImages()) return;
    auto* controller = new DescribedController(
        "<Control Name=\"Counted\" Value=\"0\"><Properties Image=\"Horizontal3PSwitch.png\" UIControlType=\"QELRotaryAnimSwitch\" "
        "X=\"0\" Y=\"0\" NumberOfImages=\"3\" HeightOfOneImage=\"40\" Width=\"60\" Height=\"40\"/></Control>"
        "<Control Name=\"FromImage\" Value=\"0\"><Properties Image=\"chicken.png\" UIControlType=\"QELRotaryAnimSwitch\" "
        "X=\"100\" Y=\"0\" Width=\"55\" Height=\"55\"/></Control>");
    ASSERT_EQ(controller->initialize(nullptr), kResultOk);
    auto* editor = new QelVst3Editor(controller);
    ASSERT_TRUE(editor->open(nullptr, PlatformType::kOffscreen));
    auto* counted = dynamic_cast<QELRotaryAnimSwitch*>(editor->getViewById(0));
    auto* fromImage = dynamic_cast<QELRotaryAnimSwitch*>(editor->getViewById(1));
    ASSERT_NE(counted, nullptr);
    ASSERT_NE(fromImage, nullptr);
    EXPECT_EQ(counted->getNumSubPixmaps(), 3);
    EXPECT_EQ(counted->getHeightOfOneImage(), 40);
    // With three images, one wheel step is a third of the range.
    EXPECT_FLOAT_EQ(counted->getWheelInc(), 1.0f / 3.0f);
    EXPECT_EQ(counted->getDefaultValue(), 0.0f);
    // The strip's height divided by the control's: the skin's knob strip.
    EXPECT_EQ(fromImage->getNumSubPixmaps(), 101);
    EXPECT_EQ(fromImage->getHeightOfOneImage(), 55);
    editor->close();
    editor->release();
    controller->terminate();
    controller->release();
    BundleResources::setDirectory("");
}

// createControls is called without opening. It must throw a QELException whose message names the
// unknown type. If nothing is thrown, ADD_FAILURE reports it.
TEST(FrameworkEditor, ThrowsInvalidControlTypeForAnUnknownKind) {
    auto* controller = new DescribedController("");
    ASSERT_EQ(controller->initialize(nullptr), kResultOk);
    auto* editor = new QelVst3Editor(controller);
    qel::ui::UIControlList controls;
    controls.push_back(std::make_shared<qel::ui::UIControl>("X", 0.0f, false, false));
    controls.back()->controlType = "CSlider";
    try {
        editor->createControls(controls);
        ADD_FAILURE() << "no exception";
    } catch (const qel::QELException& e) {
        EXPECT_EQ(e.getMessage(), "Invalid ControlType CSlider");
    }
    editor->release();
    controller->terminate();
    controller->release();
}

// A donate button described without an address gets a single-space URL and keeps its x position.
TEST(FrameworkEditor, ADonateButtonWithoutAnAddressGetsABlankOne) {
    BundleResources::setDirectory(BuildSkin::folder().string());
    auto* controller = new DescribedController("");
    ASSERT_EQ(controller->initialize(nullptr), kResultOk);
    auto* editor = new QelVst3Editor(controller);
    qel::ui::UIControlList controls;
    controls.push_back(std::make_shared<qel::ui::UIControl>("D", 0.5f, true, false));
    controls.back()->controlType = "DonateButton";
    controls.back()->x = 10;
    controls.back()->y = 20;
    // The returned map pairs ids with views that no frame has taken.
    auto views = editor->createControls(controls);
    ASSERT_EQ(views.size(), 1u);
    auto* button = dynamic_cast<DonateButton*>(views.begin()->second);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->getUrl(), " ");
    EXPECT_EQ(button->getViewSize().left, 10);
    // forget drops the reference each returned view carries, since no frame was given them to own.
    for (auto& [id, v] : views) v->forget();
    editor->release();
    controller->terminate();
    controller->release();
    BundleResources::setDirectory("");
}

} // namespace
