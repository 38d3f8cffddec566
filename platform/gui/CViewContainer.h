#pragma once

#include <vector>

#include "platform/gui/CColor.h"
#include "platform/gui/CView.h"

namespace VSTGUI {

// A view holding child views, drawn and hit in the order added (the last
// added lies on top). Children's sizes are in the container's coordinates:
// (0, 0) is the container's top-left corner. A mouse press goes to the
// topmost child under the point that takes it; that child then receives the
// moves and the release of the press (capture).
//
// A child stays alive while an event is being delivered to it, even when a
// handler removes it from the tree meanwhile: it is destroyed once the
// event has returned.
class CViewContainer : public CView {
public:
    explicit CViewContainer(const CRect& size);
    // Copies the container's settings and a copy of every child.
    CViewContainer(const CViewContainer& other);

    // Takes over the caller's reference to `view`. False (and the reference
    // kept by the caller) when the view already has a parent.
    virtual bool addView(CView* view);
    // Lets go of a child; with `withForget` drops the container's reference.
    virtual bool removeView(CView* view, bool withForget = true);
    virtual bool removeAll(bool withForget = true);
    bool isChild(const CView* view) const;
    int32 getNbViews() const { return static_cast<int32>(children.size()); }
    CView* getView(int32 index) const;
    // The topmost visible child containing `where` (container's parent
    // coordinates); with `deep`, the deepest view inside child containers.
    CView* getViewAt(const CPoint& where, bool deep = false, bool mustBeMouseEnabled = false) const;

    void setBackgroundColor(const CColor& color);
    const CColor& getBackgroundColor() const { return backgroundColor; }
    // Children are not moved or sized with the container; the switch is kept
    // so that callers can state it.
    void setAutosizingEnabled(bool state) { autosizing = state; }
    bool getAutosizingEnabled() const { return autosizing; }

    void drawRect(CDrawContext* context, const CRect& updateRect) override;
    void draw(CDrawContext* context) override;
    // Draws the background colour and bitmap.
    virtual void drawBackgroundRect(CDrawContext* context, const CRect& updateRect);
    // Marks every dirty descendant invalid (the frame's idle processing).
    void invalidateDirtyViews();

    CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const CButtonState& buttons) override;
    bool onWheel(const CPoint& where, const float& distance, const CButtonState& buttons) override;
    // Forgets a captured descendant that is leaving the tree.
    void clearMouseCapture(const CView* leaving);

    bool attached(CView* parentView) override;
    bool isTypeOf(IdStringPtr type) const override;
    CBaseObject* newCopy() const override { return new CViewContainer(*this); }

protected:
    ~CViewContainer() override;

    // `where` (parent coordinates) in the children's coordinates.
    CPoint toChildren(const CPoint& where) const;

private:
    std::vector<CView*> children;
    CColor backgroundColor{kBlackCColor};
    bool autosizing = true;
    CView* mouseDownView = nullptr;
};

} // namespace VSTGUI
