/*
 * A plain value type of two coordinates with in-place offsetting and value arithmetic. Both
 * members start at zero.
 */
#pragma once

#include "platform/gui/GuiTypes.h"

namespace VSTGUI {

// A point in view coordinates (x to the right, y down).
struct CPoint {
    CCoord x = 0;
    CCoord y = 0;

    constexpr CPoint() = default;
    constexpr CPoint(CCoord x, CCoord y) : x(x), y(y) {}

    // Moves the point in place and returns it so calls can chain.
    CPoint& offset(CCoord dx, CCoord dy) {
        x += dx;
        y += dy;
        return *this;
    }
    CPoint& offset(const CPoint& by) { return offset(by.x, by.y); }
    CPoint& operator+=(const CPoint& other) { return offset(other.x, other.y); }
    // Subtracts by offsetting with the negated components; for example, (5,5) -= (2,3) gives
    // (3,2).
    CPoint& operator-=(const CPoint& other) { return offset(-other.x, -other.y); }
    friend constexpr CPoint operator+(CPoint a, const CPoint& b) { return {a.x + b.x, a.y + b.y}; }
    friend constexpr CPoint operator-(CPoint a, const CPoint& b) { return {a.x - b.x, a.y - b.y}; }
    friend constexpr bool operator==(const CPoint& a, const CPoint& b) { return a.x == b.x && a.y == b.y; }
    friend constexpr bool operator!=(const CPoint& a, const CPoint& b) { return !(a == b); }
};

} // namespace VSTGUI
