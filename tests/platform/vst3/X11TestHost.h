#pragma once

// A small X11 host for editor tests: a private Xvfb display, a top-level
// parent window, and an IPlugFrame whose Linux run loop polls the
// registered descriptors and fires the registered timers.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <xcb/xcb.h>

#include "platform/vst3/IPlugFrame.h"
#include "platform/vst3/IRunLoop.h"
#include "platform/vst3/OwnerManagedInterfaces.h"

namespace x11test {

// Starts Xvfb on a free display number for the life of the object and
// points DISPLAY at it. `problem` says why when it could not start.
class XvfbDisplay {
public:
    XvfbDisplay();
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    bool isRunning() const { return pid > 0 && !name.empty(); }
    std::string name;
    std::string problem;

private:
    pid_t pid = -1;
    std::string previousDisplay;
    bool hadDisplay = false;
};

// The host's side of an editor window. Registered handlers are held with a
// reference until unregistered.
class TestPlugFrame : public Steinberg::OwnerManagedInterfaces<Steinberg::IPlugFrame, Steinberg::Linux::IRunLoop> {
public:
    ~TestPlugFrame() override;

    Steinberg::tresult resizeView(Steinberg::IPlugView* view, Steinberg::ViewRect* newSize) override;
    Steinberg::tresult registerEventHandler(Steinberg::Linux::IEventHandler* handler,
                                            Steinberg::Linux::FileDescriptor fd) override;
    Steinberg::tresult unregisterEventHandler(Steinberg::Linux::IEventHandler* handler) override;
    Steinberg::tresult registerTimer(Steinberg::Linux::ITimerHandler* handler,
                                     Steinberg::Linux::TimerInterval milliseconds) override;
    Steinberg::tresult unregisterTimer(Steinberg::Linux::ITimerHandler* handler) override;

    // Runs the loop for `milliseconds`: ready descriptors and due timers are served.
    void pump(int milliseconds);
    // Runs the loop until `done` answers true or the time is up; answers `done`.
    // The time counts only the loop's own waits, so a loaded machine extends
    // it; the default is generous for sanitizer builds under a parallel run.
    bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 10000);

    // Every call into the plug-in from the loop (descriptor ready, timer) is
    // timed: the longest so far, and how many timer calls there were.
    std::chrono::steady_clock::duration longestCall{};
    std::size_t timerCalls = 0;

    std::size_t eventHandlerCount() const { return handlers.size(); }
    std::size_t timerCount() const { return timers.size(); }
    std::vector<Steinberg::ViewRect> resizes;
    std::vector<Steinberg::Linux::TimerInterval> timerIntervals() const;

private:
    using Clock = std::chrono::steady_clock;
    struct Handler {
        Steinberg::Linux::IEventHandler* handler;
        int fd;
    };
    struct Timer {
        Steinberg::Linux::ITimerHandler* handler;
        Steinberg::Linux::TimerInterval interval;
        Clock::time_point due;
    };
    void fireDueTimers();
    std::vector<Handler> handlers;
    std::vector<Timer> timers;
};

// A frame whose host has no run loop.
class FrameWithoutRunLoop : public Steinberg::OwnerManagedInterfaces<Steinberg::IPlugFrame> {
public:
    Steinberg::tresult resizeView(Steinberg::IPlugView*, Steinberg::ViewRect*) override { return Steinberg::kResultOk; }
};

// A connection of the test's own and a mapped top-level window at (0, 0).
class ParentWindow {
public:
    ParentWindow(int width, int height);
    ~ParentWindow();
    ParentWindow(const ParentWindow&) = delete;
    ParentWindow& operator=(const ParentWindow&) = delete;

    bool isOpen() const { return window != 0; }
    // A round trip: the server has carried out every request made so far on
    // this connection. It orders no requests across connections, so a window
    // made here exists for the plug-in's own connection only after this.
    void sync() const;
    void* handle() const { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(window)); }
    // The parent's child windows (the plug-in's window once attached). The
    // plug-in makes and destroys its window on a connection of its own, and
    // the server orders no requests across connections: a window the plug-in
    // has just destroyed may still be listed, and one it has just mapped may
    // not be viewable yet, so tests wait for either with the host's loop.
    std::vector<xcb_window_t> children() const;
    // True when `w` and its ancestors are mapped (clicks reach it).
    bool isViewable(xcb_window_t w) const;
    // Pixels of `w` as 0xRRGGBB, row by row; empty when they cannot be read.
    std::vector<std::uint32_t> pixels(xcb_window_t w, int width, int height) const;
    // True when `w` carries _XEMBED_INFO = {0, 1} (protocol version 0, mapped).
    bool hasXEmbedInfo(xcb_window_t w) const;
    // A real click through the XTest extension at window coordinates.
    bool click(int x, int y) const;
    // The window that has the keyboard focus now, and giving it to `w`.
    xcb_window_t inputFocus() const;
    void setInputFocus(xcb_window_t w) const;

    xcb_connection_t* connection = nullptr;
    xcb_window_t window = 0;
    xcb_window_t root = 0;
};

} // namespace x11test
