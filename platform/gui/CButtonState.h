/*
 * Holds the CButton bits of one mouse event and splits them into buttons and modifiers.
 */
#pragma once

#include "platform/gui/GuiTypes.h"

namespace VSTGUI {

// The mouse buttons and modifier keys of one mouse event (CButton bits).
class CButtonState {
public:
    constexpr CButtonState(int32 state = 0) : state(state) {}

    // Keeps only the five button bits; the double-click flag and the modifiers are masked off.
    constexpr int32 getButtonState() const { return state & (kLButton | kMButton | kRButton | kButton4 | kButton5); }
    constexpr int32 getModifierState() const { return state & (kShift | kControl | kAlt | kApple); }
    constexpr bool isLeftButton() const { return (state & kLButton) != 0; }
    constexpr bool isRightButton() const { return (state & kRButton) != 0; }
    constexpr bool isDoubleClick() const { return (state & kDoubleClick) != 0; }
    // The implicit conversion and operator& let callers test bits directly, as in buttons &
    // kShift.
    constexpr operator int32() const { return state; }
    constexpr int32 operator&(int32 mask) const { return state & mask; }

private:
    int32 state;
};

} // namespace VSTGUI
