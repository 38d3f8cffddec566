#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/gui/CButtonState.h"
#include "platform/gui/CBaseObject.h"
#include "platform/gui/CRect.h"
#include "platform/gui/SharedPointer.h"

namespace VSTGUI {

class CBitmap;
class CDrawContext;
class CFrame;
class CViewContainer;
class IViewFrame;

// A rectangular view. Its view size and mouse positions are given in its
// parent container's coordinates. A container owns its views (the reference
// their creator held). Main thread only.
class CView : public CBaseObject {
public:
    explicit CView(const CRect& size);
    // Copies size, mouseable area, flags, backgrounds and attributes; the copy has no parent.
    CView(const CView& other);

    // --- drawing -----------------------------------------------------------------
    // Draws the background bitmap over the view size; clears the dirty state.
    virtual void draw(CDrawContext* context);
    // Draws the part of the view inside `updateRect` (parent coordinates).
    virtual void drawRect(CDrawContext* context, const CRect& updateRect);
    // Asks the frame to redraw the view; clears the dirty state.
    virtual void invalid();
    virtual void invalidRect(const CRect& rect);
    virtual void setDirty(bool state = true) { dirty = state; }
    virtual bool isDirty() const { return dirty; }

    // --- events --------------------------------------------------------------------
    virtual CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons);
    virtual CMouseEventResult onMouseUp(CPoint& where, const CButtonState& buttons);
    virtual CMouseEventResult onMouseMoved(CPoint& where, const CButtonState& buttons);
    virtual CMouseEventResult onMouseEntered(CPoint& where, const CButtonState& buttons);
    virtual CMouseEventResult onMouseExited(CPoint& where, const CButtonState& buttons);
    // distance: wheel steps, positive away from the user. True when handled.
    virtual bool onWheel(const CPoint& where, const float& distance, const CButtonState& buttons);
    // 1 handled, -1 not handled.
    virtual int32 onKeyDown(VstKeyCode& keyCode);
    virtual int32 onKeyUp(VstKeyCode& keyCode);
    // True when `where` lies in the mouseable area.
    virtual bool hitTest(const CPoint& where, const CButtonState& buttons = CButtonState());

    void setMouseEnabled(bool state) { mouseEnabled = state; }
    bool getMouseEnabled() const { return mouseEnabled; }
    void setMouseableArea(const CRect& rect) { mouseableArea = rect; }
    const CRect& getMouseableArea() const { return mouseableArea; }
    void setWantsFocus(bool state) { wantsFocus = state; }
    bool getWantsFocus() const { return wantsFocus; }
    // True for a view that takes typed text: only such a view, becoming the
    // focus view, takes the window system's keyboard focus from the host.
    virtual bool takesTextInput() const { return false; }
    virtual void takeFocus() {}
    virtual void looseFocus() {}

    // --- geometry ------------------------------------------------------------------
    // Moves or resizes the view (the mouseable area is not changed).
    virtual void setViewSize(const CRect& rect, bool invalidate = true);
    const CRect& getViewSize() const { return size; }
    CCoord getWidth() const { return size.getWidth(); }
    CCoord getHeight() const { return size.getHeight(); }
    // Fits the view to its content; false when it has none to fit to.
    virtual bool sizeToFit() { return false; }
    void setVisible(bool state);
    bool isVisible() const { return visible; }
    // `point` in this view's (parent) coordinates, moved to the frame's, and back.
    CPoint& localToFrame(CPoint& point) const;
    CPoint& frameToLocal(CPoint& point) const;

    // --- backgrounds, attributes, tooltip ---------------------------------------
    // The view keeps its own reference to the bitmap.
    virtual void setBackground(CBitmap* bitmap);
    CBitmap* getBackground() const { return background.get(); }
    virtual void setDisabledBackground(CBitmap* bitmap);
    CBitmap* getDisabledBackground() const { return disabledBackground.get(); }
    bool setAttribute(CViewAttributeID id, uint32 inSize, const void* data);
    bool removeAttribute(CViewAttributeID id);
    bool getAttributeSize(CViewAttributeID id, uint32& outSize) const;
    bool getAttribute(CViewAttributeID id, uint32 inSize, void* data, uint32& outSize) const;
    void setTooltipText(const char* text);
    // The tooltip attribute's text, empty without one.
    std::string getTooltipText() const;

    // --- tree ----------------------------------------------------------------------
    CView* getParentView() const { return parent; }
    CFrame* getFrame() const;
    bool isAttached() const { return parent != nullptr; }
    // Called by the container that takes or lets go of the view.
    virtual bool attached(CView* parentView);
    virtual bool removed(CView* parentView);

    bool isTypeOf(IdStringPtr type) const override;
    CBaseObject* newCopy() const override { return new CView(*this); }

protected:
    ~CView() override;

    // The frame at the root of the tree as the views reach it; null while
    // the tree has none.
    IViewFrame* getViewFrame() const;

private:
    CRect size;
    CRect mouseableArea;
    CView* parent = nullptr;
    bool mouseEnabled = true;
    bool wantsFocus = false;
    bool visible = true;
    bool dirty = false;
    SharedPointer<CBitmap> background;
    SharedPointer<CBitmap> disabledBackground;
    std::map<CViewAttributeID, std::vector<char>> attributes;
};

} // namespace VSTGUI
