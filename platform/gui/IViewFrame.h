#pragma once

#include "platform/gui/CRect.h"

namespace VSTGUI {

class CFrame;
class CView;

// The frame at the root of a view tree as the tree's views reach it: they
// ask it to redraw and tell it when a subtree leaves. Views and containers
// lie below the frame (its windows, focus and tooltips), so they know it
// only through this. CFrame implements it. Main thread only.
class IViewFrame {
public:
    // The frame itself, as CView::getFrame hands it out.
    virtual CFrame* asFrame() = 0;
    // Marks a part of the frame (frame coordinates) for redrawing.
    virtual void invalidRect(const CRect& rect) = 0;
    // `view` and its subtree are leaving the tree.
    virtual void onViewRemoved(CView* view) = 0;

protected:
    ~IViewFrame() = default;
};

} // namespace VSTGUI
