#pragma once

#include <cairo.h>

#include "platform/gui/CButtonState.h"
#include "platform/gui/CRect.h"

namespace VSTGUI {

class IPlatformFrame;

// The frame as the window it is shown in (an IPlatformFrame) reaches it: its
// size, painting and the user's events, in frame coordinates. The windows
// lie below the frame, which makes them on open. CFrame implements it. Main
// thread only.
class IPlatformFrameCallback {
public:
    // A window keeps the frame alive across a batch of events: a handler may
    // close the frame and drop its last reference.
    virtual void remember() = 0;
    virtual void forget() = 0;

    // The window the frame is shown in; null before open and after close.
    virtual IPlatformFrame* getPlatformFrame() const = 0;
    virtual bool isOpen() const = 0;
    // The frame's size; its origin is (0, 0).
    virtual bool getSize(CRect& size) const = 0;
    // Redraws the views marked dirty (and anything invalidated).
    virtual void idle() = 0;

    // --- entry points (see CFrame) ------------------------------------------------
    virtual void platformPaint(cairo_surface_t* surface, const CRect& rect) = 0;
    virtual CMouseEventResult platformOnMouseDown(CPoint& where, const CButtonState& buttons) = 0;
    virtual CMouseEventResult platformOnMouseMoved(CPoint& where, const CButtonState& buttons) = 0;
    virtual CMouseEventResult platformOnMouseUp(CPoint& where, const CButtonState& buttons) = 0;
    virtual void platformOnMouseExited() = 0;
    virtual bool platformOnMouseWheel(const CPoint& where, float distance, const CButtonState& buttons) = 0;
    virtual int32 platformOnKeyDown(VstKeyCode& key) = 0;
    virtual int32 platformOnKeyUp(VstKeyCode& key) = 0;

protected:
    ~IPlatformFrameCallback() = default;
};

} // namespace VSTGUI
