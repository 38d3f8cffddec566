#pragma once

// Scalar types, codes and enumerations shared by the view toolkit.

#include <cstdint>

namespace VSTGUI {

using int8 = std::int8_t;
using uint8 = std::uint8_t;
using int16 = std::int16_t;
using uint16 = std::uint16_t;
using int32 = std::int32_t;
using uint32 = std::uint32_t;
using int64 = std::int64_t;
using CCoord = double;
using IdStringPtr = const char*;
using UTF8StringPtr = const char*;

// What a view answers to a mouse event.
enum CMouseEventResult : int32 {
    kMouseEventNotImplemented = 0,
    kMouseEventHandled = 1,
    kMouseEventNotHandled = 2,
    // Handled; the view wants no moved or up events of this press.
    kMouseDownEventHandledButDontNeedMovedOrUpEvents = 3,
};

// What an object answers to notify().
enum CMessageResult : int32 {
    kMessageUnknown = 0,
    kMessageNotified = 1,
};

// Mouse buttons and modifiers as one bit set (CButtonState).
enum CButton : int32 {
    kLButton = 1 << 1,
    kMButton = 1 << 2,
    kRButton = 1 << 3,
    kShift = 1 << 4,
    kControl = 1 << 5,
    kAlt = 1 << 6,
    kApple = 1 << 7,
    kButton4 = 1 << 8,
    kButton5 = 1 << 9,
    kDoubleClick = 1 << 10,
};

// The modifier that, held with the left button, resets a control to its default value.
inline constexpr int32 kDefaultValueModifier = kControl;

// Modifier bits of a key event (VstKeyCode::modifier).
enum VstModifierKey : uint8 {
    MODIFIER_SHIFT = 1 << 0,
    MODIFIER_ALTERNATE = 1 << 1,
    MODIFIER_COMMAND = 1 << 2,
    MODIFIER_CONTROL = 1 << 3,
};

// Virtual key codes (VstKeyCode::virt); printable keys carry their character instead.
enum VstVirtualKey : uint8 {
    VKEY_BACK = 1,
    VKEY_TAB,
    VKEY_CLEAR,
    VKEY_RETURN,
    VKEY_PAUSE,
    VKEY_ESCAPE,
    VKEY_SPACE,
    VKEY_NEXT,
    VKEY_END,
    VKEY_HOME,
    VKEY_LEFT,
    VKEY_UP,
    VKEY_RIGHT,
    VKEY_DOWN,
    VKEY_PAGEUP,
    VKEY_PAGEDOWN,
    VKEY_SELECT,
    VKEY_PRINT,
    VKEY_ENTER,
    VKEY_SNAPSHOT,
    VKEY_INSERT,
    VKEY_DELETE,
    VKEY_HELP,
};

// One key event: a character (0 for special keys), a virtual key code (0 for
// plain characters) and the held modifiers.
struct VstKeyCode {
    int32 character = 0;
    uint8 virt = 0;
    uint8 modifier = 0;
};

// Where a frame lives: in a host's X11 window (XEmbed) or in memory.
enum class PlatformType {
    kDefaultNative,
    kX11EmbedWindowID,
    kOffscreen,
};

// How a view's drawing fills a shape.
enum CDrawStyle : int32 {
    kDrawStroked = 0,
    kDrawFilled,
    kDrawFilledAndStroked,
};

enum CHoriTxtAlign : int32 {
    kLeftText = 0,
    kCenterText,
    kRightText,
};

// Attribute ids a view can carry (CView::setAttribute).
using CViewAttributeID = uint32;
inline constexpr CViewAttributeID kCViewTooltipAttribute = 0x4374544F; // 'CtTO'

} // namespace VSTGUI
