#pragma once

#include <string>

#include <cairo.h>

#include "platform/gui/CButtonState.h"
#include "platform/gui/CColor.h"
#include "platform/gui/IPlatformFrame.h"

namespace VSTGUI {

class IPlatformFrameCallback;

// A frame's window in memory: an RGBA image of the frame's size that is
// redrawn where the views invalidate it, as a real window would be. Tests
// and picture tools drive it with synthetic events and read its pixels.
// Made by CFrame::open(nullptr, PlatformType::kOffscreen); knows the frame
// only as an IPlatformFrameCallback. Main thread only.
class OffscreenFrame : public IPlatformFrame {
public:
    explicit OffscreenFrame(IPlatformFrameCallback* frame);
    ~OffscreenFrame() override;
    OffscreenFrame(const OffscreenFrame&) = delete;
    OffscreenFrame& operator=(const OffscreenFrame&) = delete;

    // The offscreen window of an open frame, null for any other.
    static OffscreenFrame* of(const IPlatformFrameCallback* frame);

    void invalidRect(const CRect& rect) override;
    bool setSize(const CRect& size) override;
    // Redraws the invalidated part into the image.
    void flush() override;

    // Redraws the whole frame and returns the image (owned by this object).
    cairo_surface_t* render();
    // The image as last drawn.
    cairo_surface_t* getImage() const { return image; }
    // A pixel of the image (colour with straight alpha); transparent outside.
    CColor getPixel(int x, int y) const;
    // What is invalidated but not yet redrawn.
    const CRect& getInvalidRect() const { return invalidArea; }

    // --- synthetic events, in frame coordinates --------------------------------
    CMouseEventResult mouseDown(CPoint where, CButtonState buttons = kLButton);
    CMouseEventResult mouseMoved(CPoint where, CButtonState buttons = CButtonState());
    CMouseEventResult mouseUp(CPoint where, CButtonState buttons = kLButton);
    // Press and release at one point.
    void click(CPoint where, CButtonState buttons = kLButton);
    // Press at `from`, one move to `to`, release there.
    void drag(CPoint from, CPoint to, CButtonState buttons = kLButton);
    void mouseExited();
    bool wheel(CPoint where, float distance, CButtonState buttons = CButtonState());
    int32 keyDown(VstKeyCode key);
    int32 keyDown(uint8 virtualKey, uint8 modifiers = 0);

private:
    IPlatformFrameCallback* frame;
    cairo_surface_t* image = nullptr;
    CRect invalidArea;
};

} // namespace VSTGUI
