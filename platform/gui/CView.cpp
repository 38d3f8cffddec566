/*
 * Implements the base view: drawing its background, turning invalidation into redraw requests in
 * frame coordinates, default event handlers that decline every event, byte attributes keyed by id,
 * and the parent link. A view reaches its frame by walking parent pointers to the root, so
 * invalidRect, getFrame and getViewFrame reach no frame until the view sits in a tree whose root
 * is an IViewFrame. Containers call attached and removed to set and clear the parent link.
 */
#include "platform/gui/CView.h"

#include <cstring>

#include "platform/gui/CBitmap.h"
#include "platform/gui/CDrawContext.h"
#include "platform/gui/IViewFrame.h"

namespace VSTGUI {

CView::CView(const CRect& size) : size(size), mouseableArea(size) {}

CView::CView(const CView& other)
    : CBaseObject(other), size(other.size), mouseableArea(other.mouseableArea), mouseEnabled(other.mouseEnabled),
      wantsFocus(other.wantsFocus), visible(other.visible), background(other.background),
      disabledBackground(other.disabledBackground), attributes(other.attributes) {}

CView::~CView() = default;

void CView::draw(CDrawContext* context) {
    if (background)
        background->draw(context, size);
    setDirty(false);
}

void CView::drawRect(CDrawContext* context, const CRect&) { draw(context); }

void CView::invalid() {
    setDirty(false);
    invalidRect(size);
}

// Hidden views, and views in a tree without a frame, request nothing. Only the top-left corner is
// converted and the size is kept, since ancestors only translate.
void CView::invalidRect(const CRect& rect) {
    IViewFrame* frame = getViewFrame();
    if (frame == nullptr || !visible)
        return;
    CPoint topLeft = rect.getTopLeft();
    localToFrame(topLeft);
    frame->invalidRect(CRect(topLeft, rect.getSize()));
}

CMouseEventResult CView::onMouseDown(CPoint&, const CButtonState&) { return kMouseEventNotImplemented; }
CMouseEventResult CView::onMouseUp(CPoint&, const CButtonState&) { return kMouseEventNotImplemented; }
CMouseEventResult CView::onMouseMoved(CPoint&, const CButtonState&) { return kMouseEventNotImplemented; }
CMouseEventResult CView::onMouseEntered(CPoint&, const CButtonState&) { return kMouseEventNotImplemented; }
CMouseEventResult CView::onMouseExited(CPoint&, const CButtonState&) { return kMouseEventNotImplemented; }
bool CView::onWheel(const CPoint&, const float&, const CButtonState&) { return false; }
int32 CView::onKeyDown(VstKeyCode&) { return -1; }
int32 CView::onKeyUp(VstKeyCode&) { return -1; }

bool CView::hitTest(const CPoint& where, const CButtonState&) { return mouseableArea.pointInside(where); }

// Invalidating before and after the change makes the frame redraw both the old and the new area.
void CView::setViewSize(const CRect& rect, bool invalidate) {
    if (invalidate)
        invalid();
    size = rect;
    if (invalidate)
        invalid();
}

// invalidRect ignores a hidden view, so hiding invalidates while the view is still visible and
// showing invalidates after the flag is set.
void CView::setVisible(bool state) {
    if (visible == state)
        return;
    if (!state)
        invalid();
    visible = state;
    if (state)
        invalid();
}

// Adds the offset of every ancestor except the root frame, whose children already share its
// coordinates. Example: the point (10, 10) in a container at (50, 20) directly under the frame
// becomes (60, 30).
CPoint& CView::localToFrame(CPoint& point) const {
    for (const CView* p = parent; p != nullptr && p->parent != nullptr; p = p->parent)
        point.offset(p->size.left, p->size.top);
    return point;
}

CPoint& CView::frameToLocal(CPoint& point) const {
    for (const CView* p = parent; p != nullptr && p->parent != nullptr; p = p->parent)
        point.offset(-p->size.left, -p->size.top);
    return point;
}

void CView::setBackground(CBitmap* bitmap) {
    background = bitmap;
    setDirty(true);
}

void CView::setDisabledBackground(CBitmap* bitmap) {
    disabledBackground = bitmap;
    setDirty(true);
}

// Null data is accepted only with size zero, which stores an empty attribute; otherwise the bytes
// are copied, replacing any earlier value for the id.
bool CView::setAttribute(CViewAttributeID id, uint32 inSize, const void* data) {
    if (data == nullptr && inSize != 0)
        return false;
    const auto* bytes = static_cast<const char*>(data);
    attributes[id].assign(bytes, bytes + inSize);
    return true;
}

bool CView::removeAttribute(CViewAttributeID id) { return attributes.erase(id) != 0; }

bool CView::getAttributeSize(CViewAttributeID id, uint32& outSize) const {
    const auto it = attributes.find(id);
    if (it == attributes.end())
        return false;
    outSize = static_cast<uint32>(it->second.size());
    return true;
}

// Fails, leaving outSize unchanged, when the id is absent, data is null or the buffer is smaller
// than the stored bytes; a larger buffer receives only the stored size.
bool CView::getAttribute(CViewAttributeID id, uint32 inSize, void* data, uint32& outSize) const {
    const auto it = attributes.find(id);
    if (it == attributes.end() || data == nullptr || inSize < it->second.size())
        return false;
    outSize = static_cast<uint32>(it->second.size());
    std::memcpy(data, it->second.data(), it->second.size());
    return true;
}

void CView::setTooltipText(const char* text) {
    if (text == nullptr) {
        removeAttribute(kCViewTooltipAttribute);
        return;
    }
    // The stored size includes the terminating zero, so getTooltipText can find where the text
    // ends.
    setAttribute(kCViewTooltipAttribute, static_cast<uint32>(std::strlen(text) + 1), text);
}

std::string CView::getTooltipText() const {
    const auto it = attributes.find(kCViewTooltipAttribute);
    if (it == attributes.end() || it->second.empty())
        return {};
    // Up to the first terminating zero (the attribute carries it, or should).
    const auto& bytes = it->second;
    // strnlen is bounded by the stored size, so bytes without any zero come back whole as the
    // text.
    return std::string(bytes.data(), strnlen(bytes.data(), bytes.size()));
}

CFrame* CView::getFrame() const {
    IViewFrame* frame = getViewFrame();
    return frame != nullptr ? frame->asFrame() : nullptr;
}

// Null when the root of the tree, which may be this view itself, is not an IViewFrame.
IViewFrame* CView::getViewFrame() const {
    const CView* top = this;
    while (top->parent != nullptr)
        top = top->parent;
    return dynamic_cast<IViewFrame*>(const_cast<CView*>(top));
}

// Refuses a second parent: a view must be removed before it can be attached elsewhere.
bool CView::attached(CView* parentView) {
    if (parent != nullptr)
        return false;
    parent = parentView;
    return true;
}

// Only the recorded parent can detach the view.
bool CView::removed(CView* parentView) {
    if (parent != parentView)
        return false;
    parent = nullptr;
    return true;
}

bool CView::isTypeOf(IdStringPtr type) const {
    return (type != nullptr && std::strcmp(type, "CView") == 0) || CBaseObject::isTypeOf(type);
}

} // namespace VSTGUI
