// The toolkit editor view in a real X11 window (a private Xvfb), run by the
// host's run loop, and its run-loop bridge on its own.

#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "X11TestHost.h"
#include "tests/platform/gui/FontconfigLeakSuppression.h"
#include "platform/gui/CAnimKnob.h"
#include "platform/gui/CBitmap.h"
#include "platform/gui/COnOffButton.h"
#include "platform/gui/CTextLabel.h"
#include "platform/gui/CViewContainer.h"
#include "platform/gui/OffscreenFrame.h"
#include "platform/vst3/EditController.h"
#include "platform/vst3/HostRunLoop.h"
#include "platform/vst3/IComponentHandler.h"
#include "platform/vst3/VSTGUIEditor.h"

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace VSTGUI;

namespace {

// These sizes are shared by the window, its offscreen reference and the pixel comparisons, which
// compare kWidth * kHeight packed colours.
constexpr int kWidth = 240;
constexpr int kHeight = 120;
// The button's tag, which is also the parameter ID the recorded edits carry ("begin 3").
constexpr int32 kButtonTag = 3;

// Builds a 40x40 image with a red top half and a green bottom half (rows 0 to 19 and 20 to 39).
// Each control shows one of these halves depending on its value.
SharedPointer<CBitmap> twoColourStrip() {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 40, 40);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0.8, 0.1, 0.1);
    cairo_rectangle(cr, 0, 0, 40, 20);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0.1, 0.8, 0.1);
    cairo_rectangle(cr, 0, 20, 40, 20);
    cairo_fill(cr);
    cairo_destroy(cr);
    // adopt takes over the reference from new without adding another. The local cairo reference is
    // dropped once the bitmap exists.
    auto bitmap = SharedPointer<CBitmap>::adopt(new CBitmap(surface));
    cairo_surface_destroy(surface);
    return bitmap;
}

// The same views for the window and for its offscreen reference.
void populate(CFrame* frame, CControlListener* listener) {
    // The panel fills the whole frame, so every pixel compared belongs to the panel or one of its
    // views.
    auto* panel = new CViewContainer(CRect(0, 0, kWidth, kHeight));
    panel->setBackgroundColor(CColor(30, 60, 90));
    // The button spans x 20 to 60 and y 20 to 40, so a click at (30, 30) lands on it.
    panel->addView(new COnOffButton(CRect(20, 20, 60, 40), listener, kButtonTag, twoColourStrip()));
    auto* label = new CTextLabel(CRect(80, 15, 220, 45), "Quorvex X11");
    label->setBackColor(CColor(192, 192, 192));
    label->setFontColor(kBlackCColor);
    panel->addView(label);
    // The knob spans x 20 to 60 and y 60 to 100 with tag 4, so a click at (40, 80) produces the
    // "end 4" edit.
    panel->addView(new CAnimKnob(CRect(20, 60, 60, 100), listener, 4, twoColourStrip()));
    frame->addView(panel);
}

// The editor opens a CFrame in the host's parent and populates it. It also acts as the listener of
// its controls, turning each control callback into the controller's begin, perform and end edit
// with the control's tag as ParamID.
class TestEditor : public VSTGUIEditor, public CControlListener {
public:
    using VSTGUIEditor::VSTGUIEditor;

    bool open(void* parent, const PlatformType& type) override {
        // A second open while a frame exists is refused, not stacked.
        if (frame != nullptr)
            return false;
        frame = new CFrame(CRect(0, 0, kWidth, kHeight), this);
        // On failure the half-made frame is closed and cleared, so the editor reports no frame and
        // a later open can try again.
        if (!frame->open(parent, type)) {
            frame->close();
            frame = nullptr;
            return false;
        }
        populate(frame, this);
        return true;
    }
    void close() override {
        if (frame != nullptr) {
            frame->close();
            frame = nullptr;
        }
    }
    void valueChanged(CControl* control) override {
        // The tag is used directly as the parameter ID, and the control's value is passed
        // unchanged.
        getController()->performEdit(static_cast<ParamID>(control->getTag()), control->getValue());
    }
    void controlBeginEdit(CControl* control) override {
        getController()->beginEdit(static_cast<ParamID>(control->getTag()));
        // With closeOnEdit set, the frame is closed from inside the control's own mouse handling.
        // This exercises teardown while an event is still running.
        if (closeOnEdit)
            close(); // the window goes in the middle of its own event
    }
    bool closeOnEdit = false;
    void controlEndEdit(CControl* control) override {
        getController()->endEdit(static_cast<ParamID>(control->getTag()));
    }
};

// Records each host-side edit as a string in call order. performEdit formats its value with
// std::to_string, so 1.0 appears as "1.000000".
class EditRecorder : public OwnerManagedInterfaces<IComponentHandler> {
public:
    tresult beginEdit(ParamID id) override { return record("begin " + std::to_string(id)); }
    tresult performEdit(ParamID id, ParamValue v) override {
        return record("perform " + std::to_string(id) + " " + std::to_string(v));
    }
    tresult endEdit(ParamID id) override { return record("end " + std::to_string(id)); }
    // Accepted but not recorded, so the recorded edit lists contain only begin, perform and end
    // entries.
    tresult restartComponent(int32) override { return kResultOk; }
    std::vector<std::string> edits;

private:
    tresult record(const std::string& what) {
        edits.push_back(what);
        return kResultOk;
    }
};

// Each test gets a fresh controller and editor wired to a recording handler and a test plug frame.
struct EditorFixture : ::testing::Test {
    void SetUp() override {
        // The handler is set before the editor exists, so edits from the very first click are
        // recorded.
        controller->setComponentHandler(&handler);
        editor = new TestEditor(controller);
        // The plug frame is the host side the editor registers its descriptor and timers with.
        // attached() depends on it.
        ASSERT_EQ(editor->setFrame(&plugFrame), kResultOk);
    }
    // Teardown runs in reverse order of setup: the editor drops the frame before it is released,
    // and the controller drops the handler before it is released.
    void TearDown() override {
        editor->setFrame(nullptr);
        editor->release();
        controller->setComponentHandler(nullptr);
        controller->release();
    }

    // Heap-allocated and owned by reference count; TearDown's release() disposes of it.
    EditController* controller = new EditController;
    EditRecorder handler;
    x11test::TestPlugFrame plugFrame;
    TestEditor* editor = nullptr;
};

// The window's pixels and an offscreen render of the same views agree.
std::vector<std::uint32_t> offscreenPixels(bool buttonOn) {
    // This frame has no listener, so its click only changes the button's value and records no
    // edit.
    auto* frame = new CFrame(CRect(0, 0, kWidth, kHeight), nullptr);
    frame->open(nullptr, PlatformType::kOffscreen);
    populate(frame, nullptr);
    // A click at (30, 30) switches the button on, mirroring the click sent to the real window.
    OffscreenFrame* screen = OffscreenFrame::of(frame);
    if (buttonOn)
        screen->click(CPoint(30, 30));
    screen->render();
    std::vector<std::uint32_t> out;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const CColor c = screen->getPixel(x, y);
            // Each pixel is packed as 0xRRGGBB and alpha is dropped. For example, the panel
            // background CColor(30, 60, 90) becomes 0x1E3C5A.
            out.push_back(static_cast<std::uint32_t>(c.red) << 16 | static_cast<std::uint32_t>(c.green) << 8 | c.blue);
        }
    frame->close();
    return out;
}

using X11Editor = EditorFixture;

TEST_F(X11Editor, AttachesDrawsTakesAClickAndLeavesNothingRegistered) {
    x11test::XvfbDisplay display;
    // Every X11 test here is skipped, with the display's stated problem, when no private X server
    // can be started.
    if (!display.isRunning())
        GTEST_SKIP() << "X11 editor test skipped: " << display.problem;
    x11test::ParentWindow parent(400, 300);
    ASSERT_TRUE(parent.isOpen());

    EXPECT_EQ(editor->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID), kResultTrue);
    EXPECT_EQ(editor->isPlatformTypeSupported(kPlatformTypeHWND), kResultFalse);
    // The parent window is handed over as its X window ID in the void* handle.
    ASSERT_EQ(editor->attached(parent.handle(), kPlatformTypeX11EmbedWindowID), kResultOk);
    EXPECT_EQ(plugFrame.eventHandlerCount(), 1u) << "the connection's descriptor";
    EXPECT_EQ(plugFrame.timerIntervals(), (std::vector<Linux::TimerInterval>{100})) << "the editor's timer";
    ASSERT_EQ(plugFrame.resizes.size(), 1u) << "the host is asked for the frame's size";
    EXPECT_EQ(plugFrame.resizes[0].getWidth(), kWidth);
    ViewRect size;
    editor->getSize(&size);
    EXPECT_EQ(size.getHeight(), kHeight);

    const auto children = parent.children();
    ASSERT_EQ(children.size(), 1u) << "one child window in the host's parent";
    const xcb_window_t plug = children[0];

    const auto expectedOff = offscreenPixels(false);
    // Drawing happens asynchronously. pumpUntil runs the host's loop until the window's pixels
    // equal the offscreen render, and fails if they never do.
    ASSERT_TRUE(plugFrame.pumpUntil([&] { return parent.pixels(plug, kWidth, kHeight) == expectedOff; }))
        << "the window shows what the offscreen frame renders";

    ASSERT_TRUE(parent.click(30, 30));
    // The button sends three edits, so the test waits until at least three have been recorded.
    ASSERT_TRUE(plugFrame.pumpUntil([&] { return handler.edits.size() >= 3; }));
    EXPECT_EQ(handler.edits, (std::vector<std::string>{"begin 3", "perform 3 1.000000", "end 3"}));
    const auto expectedOn = offscreenPixels(true);
    // Without this check, the on/off comparison would pass trivially if both renders were
    // identical.
    EXPECT_NE(expectedOn, expectedOff);
    EXPECT_TRUE(plugFrame.pumpUntil([&] { return parent.pixels(plug, kWidth, kHeight) == expectedOn; }))
        << "the click redrew the button's lower half";

    EXPECT_TRUE(parent.hasXEmbedInfo(plug)) << "XEmbed info: version 0, mapped";
    EXPECT_EQ(editor->canResize(), kResultFalse);
    ViewRect bigger{0, 0, kWidth + 20, kHeight + 10};
    // A size change is accepted even though canResize() reports false. The frame and getSize()
    // then both follow it.
    ASSERT_EQ(editor->onSize(&bigger), kResultOk);
    EXPECT_EQ(editor->getFrame()->getViewSize(), CRect(0, 0, kWidth + 20, kHeight + 10));
    editor->getSize(&size);
    EXPECT_EQ(size.getWidth(), kWidth + 20);

    editor->setIdleRate(20);
    // Changing the idle rate replaces the 100 ms timer instead of adding a second one.
    EXPECT_EQ(plugFrame.timerIntervals(), (std::vector<Linux::TimerInterval>{20}));
    plugFrame.pump(50); // ticks on the new period run the frame's idle processing

    // After removed() there are no handlers, no timers and no frame, and the child window
    // disappears from the parent.
    ASSERT_EQ(editor->removed(), kResultOk);
    EXPECT_EQ(plugFrame.eventHandlerCount(), 0u);
    EXPECT_EQ(plugFrame.timerCount(), 0u);
    EXPECT_EQ(editor->getFrame(), nullptr);
    EXPECT_TRUE(plugFrame.pumpUntil([&] { return parent.children().empty(); })) << "the window is destroyed";

    // Attached again in the same host: a fresh window.
    ASSERT_EQ(editor->attached(parent.handle(), kPlatformTypeX11EmbedWindowID), kResultOk);
    EXPECT_TRUE(plugFrame.pumpUntil([&] { return parent.children().size() == 1u; })) << "one window, the new one";
    ASSERT_EQ(editor->removed(), kResultOk);
    EXPECT_EQ(plugFrame.eventHandlerCount() + plugFrame.timerCount(), 0u);
}

// A view that takes typed text (as a text field would).
class TypingView : public CView {
public:
    // The view asks for focus and reports mouse-downs as handled, so clicks on it are consumed by
    // the view.
    explicit TypingView(const CRect& size) : CView(size) { setWantsFocus(true); }
    bool takesTextInput() const override { return true; }
    CMouseEventResult onMouseDown(CPoint&, const CButtonState&) override { return kMouseEventHandled; }
};

TEST_F(X11Editor, OnlyAViewThatTakesTypedTextTakesTheKeyboardFocus) {
    x11test::XvfbDisplay display;
    if (!display.isRunning())
        GTEST_SKIP() << "X11 editor test skipped: " << display.problem;
    x11test::ParentWindow parent(400, 300);
    ASSERT_TRUE(parent.isOpen());
    ASSERT_EQ(editor->attached(parent.handle(), kPlatformTypeX11EmbedWindowID), kResultOk);
    // View 0 is the panel that populate added. The typing view goes inside it so that it is drawn
    // and hit-tested like the others.
    auto* panel = dynamic_cast<CViewContainer*>(editor->getFrame()->getView(0));
    ASSERT_NE(panel, nullptr);
    panel->addView(new TypingView(CRect(100, 60, 200, 100)));
    const xcb_window_t plug = parent.children().at(0);
    ASSERT_TRUE(plugFrame.pumpUntil([&] { return parent.isViewable(plug); })) << "mapped: clicks reach it";

    // Focus is put on the host window first, so any move of focus to the plug window is visible.
    parent.setInputFocus(parent.window);
    // The button and the knob: edits, but the focus stays with the host.
    ASSERT_TRUE(parent.click(30, 30));
    ASSERT_TRUE(parent.click(40, 80));
    // "end 4" is the knob's last edit, the later of the two clicks, so both clicks have been
    // handled when it arrives.
    ASSERT_TRUE(plugFrame.pumpUntil([&] { return !handler.edits.empty() && handler.edits.back() == "end 4"; }));
    EXPECT_EQ(parent.inputFocus(), parent.window);

    // (150, 80) lies inside the typing view's rectangle (x 100 to 200, y 60 to 100).
    ASSERT_TRUE(parent.click(150, 80));
    EXPECT_TRUE(plugFrame.pumpUntil([&] { return parent.inputFocus() == plug; })) << "the text view asks for it";
    // Given back to the host, a second click on the same view asks again.
    parent.setInputFocus(parent.window);
    ASSERT_TRUE(parent.click(150, 80));
    EXPECT_TRUE(plugFrame.pumpUntil([&] { return parent.inputFocus() == plug; }));
    editor->removed();
}

TEST_F(X11Editor, DialogsBelongToTheHostsManagedTopLevelWindow) {
    x11test::XvfbDisplay display;
    if (!display.isRunning())
        GTEST_SKIP() << "X11 editor test skipped: " << display.problem;
    x11test::ParentWindow parent(400, 300);
    ASSERT_TRUE(parent.isOpen());
    // The host's plug-in area is a window inside its top-level window.
    xcb_connection_t* c = parent.connection;
    // The editor's parent is a child window placed at (10, 10) inside the top-level window, not
    // the top-level window itself.
    const xcb_window_t area = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, area, parent.window, 10, 10, kWidth, kHeight, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_map_window(c, area);
    parent.sync();
    ASSERT_EQ(editor->attached(reinterpret_cast<void*>(static_cast<std::uintptr_t>(area)),
                               kPlatformTypeX11EmbedWindowID),
              kResultOk);
    const IPlatformFrame* x11 = editor->getFrame()->getPlatformFrame();
    EXPECT_EQ(x11->getDialogParentWindow(), parent.window) << "no window manager: the top-level window";

    // Under a window manager the top-level window sits in the manager's
    // frame; the host's own window is the one it marks with WM_STATE.
    const xcb_window_t managerFrame = xcb_generate_id(c);
    // A root-level window stands in for a window manager's frame. The top-level window is
    // reparented into it at (5, 20), so it is no longer a child of the root.
    xcb_create_window(c, XCB_COPY_FROM_PARENT, managerFrame, parent.root, 0, 0, 500, 400, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_reparent_window(c, parent.window, managerFrame, 5, 20);
    const char name[] = "WM_STATE";
    // Creates the WM_STATE atom if needed. The length excludes the terminating zero.
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
    ASSERT_NE(atom, nullptr);
    // In ICCCM's WM_STATE, the first value 1 is the normal state and the second is the icon
    // window, here none.
    const uint32_t state[] = {1, 0};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, parent.window, atom->atom, atom->atom, 32, 2, state);
    // xcb allocates replies with malloc, so the reply is released with free.
    std::free(atom);
    parent.sync();
    // The marked window, not the manager's frame above it, remains the dialog parent.
    EXPECT_EQ(x11->getDialogParentWindow(), parent.window);
    editor->removed();
}

TEST_F(X11Editor, AHostWithoutRunLoopOrABadParentIsRefused) {
    x11test::FrameWithoutRunLoop bare;
    editor->setFrame(&bare);
    // Without a run loop from the host the editor cannot register its handlers, so attaching is
    // refused and it stays detached.
    EXPECT_EQ(editor->attached(reinterpret_cast<void*>(0x1234), kPlatformTypeX11EmbedWindowID), kResultFalse);
    EXPECT_FALSE(editor->isAttached());
    editor->setFrame(&plugFrame);

    // A parent that is no window (or no display at all): refused, nothing left registered.
    x11test::XvfbDisplay display;
    // The display is started but its state is not checked. Whether or not it runs, this ID names
    // no created window, and the attempt must leave no registrations and no frame behind.
    EXPECT_EQ(editor->attached(reinterpret_cast<void*>(0x7fffff), kPlatformTypeX11EmbedWindowID), kResultFalse);
    EXPECT_EQ(plugFrame.eventHandlerCount() + plugFrame.timerCount(), 0u);
    EXPECT_EQ(editor->getFrame(), nullptr);
}

TEST_F(X11Editor, DestroyedWhileAttachedUnregistersEverything) {
    x11test::XvfbDisplay display;
    if (!display.isRunning())
        GTEST_SKIP() << "X11 editor test skipped: " << display.problem;
    x11test::ParentWindow parent(400, 300);
    ASSERT_EQ(editor->attached(parent.handle(), kPlatformTypeX11EmbedWindowID), kResultOk);
    // The editor is released while still attached. Its destruction alone must undo the
    // registrations.
    editor->setFrame(nullptr);
    editor->release();
    // A replacement editor, because TearDown releases whatever editor holds.
    editor = new TestEditor(controller); // for TearDown
    EXPECT_EQ(plugFrame.eventHandlerCount() + plugFrame.timerCount(), 0u);
}

TEST_F(X11Editor, AWindowClosedFromItsOwnEventGoesSafely) {
    x11test::XvfbDisplay display;
    if (!display.isRunning())
        GTEST_SKIP() << "X11 editor test skipped: " << display.problem;
    x11test::ParentWindow parent(400, 300);
    editor->closeOnEdit = true;
    ASSERT_EQ(editor->attached(parent.handle(), kPlatformTypeX11EmbedWindowID), kResultOk);
    ASSERT_EQ(parent.children().size(), 1u);
    const xcb_window_t plug = parent.children()[0];
    ASSERT_TRUE(plugFrame.pumpUntil([&] { return parent.isViewable(plug); })) << "mapped: clicks reach it";
    ASSERT_TRUE(parent.click(30, 30));
    // The close happens inside the click's own handling. The test waits until the frame is gone
    // and checks that the event handler was unregistered with it.
    ASSERT_TRUE(plugFrame.pumpUntil([&] { return editor->getFrame() == nullptr; }));
    EXPECT_EQ(plugFrame.eventHandlerCount(), 0u) << "the closed window takes no more events";
    EXPECT_TRUE(plugFrame.pumpUntil([&] { return parent.children().empty(); }));
    // removed() after such a close still succeeds and leaves nothing registered.
    ASSERT_EQ(editor->removed(), kResultOk);
    EXPECT_EQ(plugFrame.eventHandlerCount() + plugFrame.timerCount(), 0u);
}

// A toolkit timer that changes its own period from its tick, as the product
// editor does: the bridge swaps the host registration safely.
struct Retimer : CBaseObject {
    // The first tick sets the period to 7 ms and every later tick to 9 ms. Each change happens
    // inside the timer's own callback.
    CMessageResult notify(CBaseObject* sender, IdStringPtr) override {
        ++ticks;
        static_cast<CVSTGUITimer*>(sender)->setFireTime(ticks == 1 ? 7 : 9);
        return kMessageNotified;
    }
    int ticks = 0;
};

TEST(HostRunLoop, TimersReachTheHostAndCanBeRetimedFromTheirOwnTick) {
    x11test::TestPlugFrame host;
    Retimer target;
    {
        HostRunLoop loop(&host);
        // The timer is created with a 5 ms period and adopted without an extra reference.
        auto timer = SharedPointer<CVSTGUITimer>::adopt(new CVSTGUITimer(&target, 5));
        timer->setRunLoop(&loop);
        ASSERT_TRUE(timer->start());
        EXPECT_EQ(host.timerIntervals(), (std::vector<Linux::TimerInterval>{5}));
        ASSERT_TRUE(host.pumpUntil([&] { return target.ticks >= 2; }));
        // After two ticks, only the 9 ms registration remains. Each retime replaced the host timer
        // instead of adding one.
        EXPECT_EQ(host.timerIntervals(), (std::vector<Linux::TimerInterval>{9}));
        EXPECT_EQ(loop.registeredCount(), 1u);
        // Detaching the run loop takes the host timer away, and attaching it again registers the
        // still-running timer anew.
        timer->setRunLoop(nullptr);
        EXPECT_EQ(host.timerCount(), 0u);
        timer->setRunLoop(&loop);
        EXPECT_EQ(host.timerCount(), 1u);
    } // the bridge goes first: it takes its registration back
    EXPECT_EQ(host.timerCount(), 0u);
    // Only the test's own reference to the host remains, so the bridge released every reference it
    // took.
    EXPECT_EQ(host.getRefCount(), 1u) << "the bridge released the host's loop";
}

} // namespace
