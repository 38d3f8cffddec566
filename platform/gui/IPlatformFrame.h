#pragma once

#include "platform/gui/CRect.h"

namespace VSTGUI {

class IPlatformRunLoop;

// What a frame needs of the place it is shown in (a host's X11 window, an
// offscreen image). The platform calls the frame's platformOn... entry points
// (IPlatformFrameCallback) with the user's events.
class IPlatformFrame {
public:
    virtual ~IPlatformFrame() = default;
    // Marks a part of the frame (frame coordinates) for redrawing.
    virtual void invalidRect(const CRect& rect) = 0;
    virtual bool setSize(const CRect& size) = 0;
    // Redraws what was invalidated, now.
    virtual void flush() = 0;
    // The frame closes: stop taking events and drawing. The object itself may
    // be destroyed later (after an event being dispatched has returned).
    virtual void close() {}
    // The keyboard focus moves to the frame's window (a view that takes
    // typed text has become the focus view); nothing else asks for it, so
    // the host keeps its shortcuts after a click on a knob.
    virtual void takeKeyboardFocus() {}
    // The X11 window that dialogs opened from the frame are made transient
    // for: the host's top-level window holding the frame; 0 when there is
    // none (offscreen).
    virtual unsigned long getDialogParentWindow() const { return 0; }
};

// Extra settings for CFrame::open.
class IPlatformFrameConfig {
public:
    virtual ~IPlatformFrameConfig() = default;
};

// The run loop that a frame opened in an X11 window takes its window events
// and timers from (see IPlatformRunLoop).
class RunLoopFrameConfig : public IPlatformFrameConfig {
public:
    explicit RunLoopFrameConfig(IPlatformRunLoop* runLoop) : runLoop(runLoop) {}
    IPlatformRunLoop* runLoop;
};

} // namespace VSTGUI
