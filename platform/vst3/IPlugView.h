#pragma once

// The editor window interface a controller's createView returns (declared
// for the binary contract; EditorView.h is the helper base that implements it).

#include "platform/vst3/FUnknown.h"

namespace Steinberg {

class IPlugFrame;

// A rectangle in pixels (right and bottom exclusive).
struct ViewRect {
    int32 left = 0;
    int32 top = 0;
    int32 right = 0;
    int32 bottom = 0;

    int32 getWidth() const { return right - left; }
    int32 getHeight() const { return bottom - top; }
};

static_assert(sizeof(ViewRect) == 16 && alignof(ViewRect) == 4);

// Platform window types passed to isPlatformTypeSupported and attached. On
// Linux the parent is an X11 window id (cast to a pointer) supporting XEmbed.
inline constexpr FIDString kPlatformTypeHWND = "HWND";
inline constexpr FIDString kPlatformTypeHIView = "HIView";
inline constexpr FIDString kPlatformTypeNSView = "NSView";
inline constexpr FIDString kPlatformTypeUIView = "UIView";
inline constexpr FIDString kPlatformTypeX11EmbedWindowID = "X11EmbedWindowID";

// Host calls on the main thread. Hosts on Linux: createView, setFrame,
// isPlatformTypeSupported("X11EmbedWindowID"), attached, getSize; on close
// removed, setFrame(nullptr), release.
class IPlugView : public FUnknown {
public:
    using BaseInterface = FUnknown;

    // Slot 3. kResultTrue when the view can live in a parent of this type.
    virtual tresult isPlatformTypeSupported(FIDString type) = 0;
    // Slot 4. The host gives the parent window.
    virtual tresult attached(void* parent, FIDString type) = 0;
    // Slot 5. The parent window goes away.
    virtual tresult removed() = 0;
    // Slot 6.
    virtual tresult onWheel(float distance) = 0;
    // Slot 7.
    virtual tresult onKeyDown(char16 key, int16 keyCode, int16 modifiers) = 0;
    // Slot 8.
    virtual tresult onKeyUp(char16 key, int16 keyCode, int16 modifiers) = 0;
    // Slot 9. The size the view wants.
    virtual tresult getSize(ViewRect* size) = 0;
    // Slot 10. The host resized the window.
    virtual tresult onSize(ViewRect* newSize) = 0;
    // Slot 11.
    virtual tresult onFocus(TBool state) = 0;
    // Slot 12. The host's frame (resize requests, Linux run loop); null on close.
    virtual tresult setFrame(IPlugFrame* frame) = 0;
    // Slot 13. kResultTrue when the user may resize the view.
    virtual tresult canResize() = 0;
    // Slot 14. Adjusts *rect to the nearest size the view accepts.
    virtual tresult checkSizeConstraint(ViewRect* rect) = 0;

    static constexpr FUID iid{0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29};
};

} // namespace Steinberg
