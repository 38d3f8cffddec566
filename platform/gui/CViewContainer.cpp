/*
 * Implements a container that keeps child pointers in drawing order and routes drawing,
 * invalidation and mouse events to them. Incoming points and update rectangles are in the
 * container's parent coordinates and are shifted by the container's top-left corner (except at the
 * root) before children see them. A handled press records the child in mouseDownView; moves and
 * the release then go to that child until it declines a move, is released or leaves the tree. Each
 * event handler holds a SharedPointer to the child it calls.
 */
#include "platform/gui/CViewContainer.h"

#include <algorithm>
#include <cstring>

#include "platform/gui/CBitmap.h"
#include "platform/gui/CDrawContext.h"
#include "platform/gui/IViewFrame.h"

namespace VSTGUI {

CViewContainer::CViewContainer(const CRect& size) : CView(size) {}

// Each child is copied through newCopy and added, so the copy owns new children; a copy that is
// not a CView is not added.
CViewContainer::CViewContainer(const CViewContainer& other)
    : CView(other), backgroundColor(other.backgroundColor), autosizing(other.autosizing) {
    for (CView* child : other.children)
        if (auto* copy = dynamic_cast<CView*>(child->newCopy()))
            addView(copy);
}

// Releases the container's reference to every child.
CViewContainer::~CViewContainer() { removeAll(true); }

// The child gets its parent before invalid(), which needs the parent chain to reach the frame.
bool CViewContainer::addView(CView* view) {
    if (view == nullptr || view->isAttached() || view == this)
        return false;
    children.push_back(view);
    view->attached(this);
    view->invalid();
    return true;
}

// While the child is still in the tree its area is invalidated and the frame and the capture are
// told; only then is it unlinked and, last, released, so forget cannot destroy it mid-removal.
bool CViewContainer::removeView(CView* view, bool withForget) {
    const auto it = std::find(children.begin(), children.end(), view);
    if (it == children.end())
        return false;
    view->invalid();
    if (IViewFrame* frame = getViewFrame())
        frame->onViewRemoved(view);
    clearMouseCapture(view);
    children.erase(it);
    view->removed(this);
    if (withForget)
        view->forget();
    return true;
}

// Removes from the back, so no erase has to move other elements.
bool CViewContainer::removeAll(bool withForget) {
    while (!children.empty())
        removeView(children.back(), withForget);
    return true;
}

bool CViewContainer::isChild(const CView* view) const {
    return std::find(children.begin(), children.end(), view) != children.end();
}

CView* CViewContainer::getView(int32 index) const {
    return index >= 0 && index < getNbViews() ? children[static_cast<size_t>(index)] : nullptr;
}

CPoint CViewContainer::toChildren(const CPoint& where) const {
    // A frame's children share its coordinates (its own size starts at its window's origin).
    if (getParentView() == nullptr)
        return where;
    return CPoint(where.x - getViewSize().left, where.y - getViewSize().top);
}

// Walks from the last child, the topmost. With deep, a child container that holds no matching view
// inside is returned itself.
CView* CViewContainer::getViewAt(const CPoint& where, bool deep, bool mustBeMouseEnabled) const {
    const CPoint local = toChildren(where);
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        CView* child = *it;
        if (!child->isVisible() || !child->getViewSize().pointInside(local))
            continue;
        if (mustBeMouseEnabled && !child->getMouseEnabled())
            continue;
        if (deep)
            if (auto* container = dynamic_cast<CViewContainer*>(child))
                if (CView* inner = container->getViewAt(local, true, mustBeMouseEnabled))
                    return inner;
        return child;
    }
    return nullptr;
}

void CViewContainer::setBackgroundColor(const CColor& color) {
    backgroundColor = color;
    setDirty(true);
}

// drawRect has already moved the context origin to the container's top-left, so the background
// fills from (0, 0); a fully transparent colour is not filled.
void CViewContainer::drawBackgroundRect(CDrawContext* context, const CRect&) {
    const CRect own(0, 0, getWidth(), getHeight());
    if (backgroundColor.alpha != 0) {
        context->setFillColor(backgroundColor);
        context->drawRect(own, kDrawFilled);
    }
    if (CBitmap* bitmap = getBackground())
        bitmap->draw(context, own);
}

void CViewContainer::draw(CDrawContext* context) { drawRect(context, getViewSize()); }

// Example: a container at (100, 50) given the update rect (110, 60, 130, 80) passes (10, 10, 30,
// 30) to its children, and skips every child whose size does not overlap it.
void CViewContainer::drawRect(CDrawContext* context, const CRect& updateRect) {
    if (!isVisible())
        return;
    const CPoint origin = getParentView() == nullptr ? CPoint() : getViewSize().getTopLeft();
    CRect local = updateRect;
    local.offset(-origin.x, -origin.y);
    context->saveGlobalState();
    context->offsetOrigin(origin);
    context->clipRect(CRect(0, 0, getWidth(), getHeight()));
    drawBackgroundRect(context, local);
    // Copy: a child's drawing must not disturb the walk.
    const std::vector<CView*> snapshot = children;
    for (CView* child : snapshot) {
        if (!child->isVisible() || !child->getViewSize().rectOverlap(local))
            continue;
        context->saveGlobalState();
        // Each child is clipped to its own size inside the container's clip, and the state is
        // restored before the next child.
        context->clipRect(child->getViewSize());
        child->drawRect(context, local);
        context->restoreGlobalState();
    }
    context->restoreGlobalState();
    setDirty(false);
}

// Descendants first, then the container itself; CView::isDirty is called directly so the
// container's own flag is read even where a subclass overrides isDirty.
void CViewContainer::invalidateDirtyViews() {
    const std::vector<CView*> snapshot = children;
    for (CView* child : snapshot) {
        if (auto* container = dynamic_cast<CViewContainer*>(child)) {
            container->invalidateDirtyViews();
            if (container->CView::isDirty())
                container->invalid();
        } else if (child->isDirty()) {
            child->invalid();
        }
    }
}

// Each child gets its own copy of the point, so one child changing it does not affect the next
// child tried.
CMouseEventResult CViewContainer::onMouseDown(CPoint& where, const CButtonState& buttons) {
    CPoint local = toChildren(where);
    mouseDownView = nullptr;
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        CView* child = *it;
        if (!child->isVisible() || !child->getMouseEnabled() || !child->hitTest(local, buttons))
            continue;
        // Keeps the child alive through its own handler, which may remove it.
        SharedPointer<CView> guard(child);
        CPoint childWhere = local;
        const CMouseEventResult result = child->onMouseDown(childWhere, buttons);
        if (result == kMouseEventNotHandled || result == kMouseEventNotImplemented)
            continue; // the walk goes on below it; `children` is untouched by a refusal
        // Capture follows only a handled press, and only if the handler left the child in the
        // container; any other result is returned without capture.
        if (result == kMouseEventHandled && isChild(child))
            mouseDownView = child;
        return result;
    }
    return kMouseEventNotHandled;
}

// Moves go to the captured child wherever the point is; any result other than handled ends the
// capture.
CMouseEventResult CViewContainer::onMouseMoved(CPoint& where, const CButtonState& buttons) {
    if (mouseDownView == nullptr)
        return kMouseEventNotHandled;
    SharedPointer<CView> guard(mouseDownView);
    CPoint local = toChildren(where);
    const CMouseEventResult result = guard->onMouseMoved(local, buttons);
    if (result != kMouseEventHandled)
        clearMouseCapture(guard.get());
    return result;
}

CMouseEventResult CViewContainer::onMouseUp(CPoint& where, const CButtonState& buttons) {
    if (mouseDownView == nullptr)
        return kMouseEventNotHandled;
    SharedPointer<CView> guard(mouseDownView);
    // Capture is cleared before the child's handler runs, so a release always ends it.
    mouseDownView = nullptr;
    CPoint local = toChildren(where);
    return guard->onMouseUp(local, buttons);
}

// When the leaving view lies deeper inside the captured child container, the request is passed on
// so that container drops its own capture, while this container keeps capturing that child.
void CViewContainer::clearMouseCapture(const CView* leaving) {
    if (mouseDownView == nullptr)
        return;
    if (mouseDownView == leaving) {
        mouseDownView = nullptr;
        return;
    }
    // The leaving view may be further down the captured branch.
    for (const CView* v = leaving; v != nullptr; v = v->getParentView())
        if (v == mouseDownView) {
            if (auto* container = dynamic_cast<CViewContainer*>(mouseDownView))
                container->clearMouseCapture(leaving);
            return;
        }
}

// The first child from the top that handles the wheel ends the walk; children that decline let it
// reach those below.
bool CViewContainer::onWheel(const CPoint& where, const float& distance, const CButtonState& buttons) {
    const CPoint local = toChildren(where);
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        CView* child = *it;
        if (!child->isVisible() || !child->getMouseEnabled() || !child->hitTest(local, buttons))
            continue;
        SharedPointer<CView> guard(child);
        if (child->onWheel(local, distance, buttons))
            return true;
    }
    return false;
}

bool CViewContainer::attached(CView* parentView) { return CView::attached(parentView); }

bool CViewContainer::isTypeOf(IdStringPtr type) const {
    return (type != nullptr && std::strcmp(type, "CViewContainer") == 0) || CView::isTypeOf(type);
}

} // namespace VSTGUI
