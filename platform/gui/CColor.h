/*
 * Defines an RGBA colour value with 8-bit channels, equality that compares all four channels, and
 * a set of named colour constants. Nothing here converts or blends colours; CDrawContext divides
 * each channel by 255 when it hands a colour to Cairo.
 */
#pragma once

#include "platform/gui/GuiTypes.h"

namespace VSTGUI {

// A colour, each channel 0 to 255 (alpha 0 is fully transparent).
struct CColor {
    uint8 red = 0;
    uint8 green = 0;
    uint8 blue = 0;
    // Alpha defaults to 255, so a colour built without an alpha is fully opaque.
    uint8 alpha = 255;

    constexpr CColor() = default;
    constexpr CColor(uint8 red, uint8 green, uint8 blue, uint8 alpha = 255)
        : red(red), green(green), blue(blue), alpha(alpha) {}

    friend constexpr bool operator==(const CColor& a, const CColor& b) {
        return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
    }
    friend constexpr bool operator!=(const CColor& a, const CColor& b) { return !(a == b); }
};

// Transparent is white with alpha 0, so it differs under == from a black with alpha 0.
inline constexpr CColor kTransparentCColor{255, 255, 255, 0};
inline constexpr CColor kBlackCColor{0, 0, 0, 255};
inline constexpr CColor kWhiteCColor{255, 255, 255, 255};
inline constexpr CColor kGreyCColor{127, 127, 127, 255};
inline constexpr CColor kRedCColor{255, 0, 0, 255};
inline constexpr CColor kGreenCColor{0, 255, 0, 255};
inline constexpr CColor kBlueCColor{0, 0, 255, 255};

} // namespace VSTGUI
