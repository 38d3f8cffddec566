/*
 * An axis-aligned rectangle stored as four edges, half-open on the right and bottom. It offers
 * size queries, in-place moves, and overlap, clipping and union operations. Mutators return *this
 * so calls can chain.
 */
#pragma once

#include <algorithm>

#include "platform/gui/CPoint.h"

namespace VSTGUI {

// A rectangle; right and bottom lie outside it.
struct CRect {
    CCoord left = 0;
    CCoord top = 0;
    CCoord right = 0;
    CCoord bottom = 0;

    constexpr CRect() = default;
    constexpr CRect(CCoord left, CCoord top, CCoord right, CCoord bottom)
        : left(left), top(top), right(right), bottom(bottom) {}
    // Builds from an origin and a size; for example, origin (10,20) and size (30,40) give left 10,
    // top 20, right 40, bottom 60.
    constexpr CRect(const CPoint& origin, const CPoint& size)
        : left(origin.x), top(origin.y), right(origin.x + size.x), bottom(origin.y + size.y) {}

    constexpr CCoord getWidth() const { return right - left; }
    constexpr CCoord getHeight() const { return bottom - top; }
    // Keeps left and top fixed and moves only the far edge.
    CRect& setWidth(CCoord width) {
        right = left + width;
        return *this;
    }
    CRect& setHeight(CCoord height) {
        bottom = top + height;
        return *this;
    }
    constexpr CPoint getTopLeft() const { return {left, top}; }
    constexpr CPoint getSize() const { return {getWidth(), getHeight()}; }
    // A rectangle with zero or negative width or height counts as empty.
    constexpr bool isEmpty() const { return right <= left || bottom <= top; }

    CRect& offset(CCoord dx, CCoord dy) {
        left += dx;
        right += dx;
        top += dy;
        bottom += dy;
        return *this;
    }
    CRect& offset(const CPoint& by) { return offset(by.x, by.y); }
    // Offsets by the difference to the new corner, so the size stays the same.
    CRect& moveTo(const CPoint& topLeft) { return offset(topLeft.x - left, topLeft.y - top); }
    // Positive amounts shrink from both sides, so the width falls by 2*dx. Large amounts can leave
    // the rectangle empty, with right below left.
    CRect& inset(CCoord dx, CCoord dy) {
        left += dx;
        right -= dx;
        top += dy;
        bottom -= dy;
        return *this;
    }

    constexpr bool pointInside(const CPoint& p) const {
        // A point on the right or bottom edge is outside; for example, x equal to right fails.
        return p.x >= left && p.x < right && p.y >= top && p.y < bottom;
    }
    constexpr bool rectOverlap(const CRect& other) const {
        // Empty rectangles never overlap anything, even when their edges lie inside the other one.
        return !isEmpty() && !other.isEmpty() && left < other.right && other.left < right && top < other.bottom &&
               other.top < bottom;
    }
    // Cuts this rectangle to `other` (empty when they do not overlap).
    CRect& bound(const CRect& other) {
        left = std::max(left, other.left);
        top = std::max(top, other.top);
        // Clamping to the new left keeps the result from inverting. Cutting (0,0,10,10) to
        // (20,0,30,10) gives left 20 and right 20, an empty rectangle.
        right = std::max(left, std::min(right, other.right));
        bottom = std::max(top, std::min(bottom, other.bottom));
        return *this;
    }
    // Grows this rectangle to hold `other` as well (an empty side is ignored).
    CRect& unite(const CRect& other) {
        if (other.isEmpty())
            return *this;
        // An empty receiver is replaced outright, so its stale coordinates cannot stretch the
        // union.
        if (isEmpty())
            return *this = other;
        left = std::min(left, other.left);
        top = std::min(top, other.top);
        right = std::max(right, other.right);
        bottom = std::max(bottom, other.bottom);
        return *this;
    }

    friend constexpr bool operator==(const CRect& a, const CRect& b) {
        return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    }
    friend constexpr bool operator!=(const CRect& a, const CRect& b) { return !(a == b); }
};

} // namespace VSTGUI
