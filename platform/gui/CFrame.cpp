/*
 * Implements the root of the view tree. It owns the platform window, focus tracking and tooltip
 * support, and turns the window's paint and input callbacks into view-tree calls. Each platform
 * entry point takes a SharedPointer to the frame first, so a handler that closes the frame and
 * drops the last reference does not destroy it mid-call. Most entry points end by flushing the
 * window so redraws requested during the event show at once. close moves the window into
 * closedPlatformFrame instead of deleting it, and the destructor releases tooltips, views and then
 * both windows, in that order.
 */
#include "platform/gui/CFrame.h"

#include <cmath>
#include <cstring>

#include "platform/gui/CDrawContext.h"
#include "platform/gui/CTooltipSupport.h"
#include "platform/gui/ManualRunLoop.h"
#include "platform/gui/OffscreenFrame.h"
#include "platform/gui/X11Frame.h"

namespace VSTGUI {

namespace {

// Walks up the parents from `view`; true when `subtree` is `view` or one of its ancestors, and
// false for a null `view`.
bool isWithin(const CView* view, const CView* subtree) {
    for (const CView* v = view; v != nullptr; v = v->getParentView())
        if (v == subtree)
            return true;
    return false;
}

} // namespace

CFrame::CFrame(const CRect& size, VSTGUIEditorInterface* editor)
    : CViewContainer(CRect(0, 0, size.getWidth(), size.getHeight())), editor(editor) {}

CFrame::~CFrame() {
    tooltips.reset();
    removeAll(true);
    platformFrame.reset();
    closedPlatformFrame.reset();
}

IPlatformRunLoop* CFrame::getRunLoop() const {
    // Run loop precedence: one given by open's config, then the editor's, then the process-wide
    // manual loop.
    if (runLoop != nullptr)
        return runLoop;
    if (editor != nullptr && editor->getPlatformRunLoop() != nullptr)
        return editor->getPlatformRunLoop();
    return &ManualRunLoop::instance();
}

bool CFrame::open(void* parent, PlatformType type, IPlatformFrameConfig* config) {
    // Opening twice fails and keeps the first window.
    if (platformFrame)
        return false;
    // Read before the window is made, so X11Frame::create already receives the configured loop.
    if (auto* loopConfig = dynamic_cast<RunLoopFrameConfig*>(config))
        runLoop = loopConfig->runLoop;
    if (type == PlatformType::kOffscreen)
        platformFrame = std::make_unique<OffscreenFrame>(this);
    else
        platformFrame = X11Frame::create(this, parent, getRunLoop());
    if (!platformFrame)
        return false;
    invalid();
    return true;
}

void CFrame::close() {
    if (tooltips)
        tooltips->hide();
    tooltips.reset();
    removeAll(true);
    if (platformFrame) {
        platformFrame->close();
        closedPlatformFrame = std::move(platformFrame);
    }
    // Drops the reference held by the frame's creator; the frame may be destroyed here unless an
    // event guard still holds it.
    forget();
}

bool CFrame::setSize(CCoord width, CCoord height) {
    if (width < 0 || height < 0)
        return false;
    setViewSize(CRect(0, 0, width, height));
    setMouseableArea(getViewSize());
    return true;
}

bool CFrame::getSize(CRect& size) const {
    size = getViewSize();
    return true;
}

void CFrame::setViewSize(const CRect& rect, bool invalidate) {
    // The container is resized without invalidation, and the origin is forced to (0, 0); the frame
    // invalidates itself afterwards when asked.
    CViewContainer::setViewSize(CRect(0, 0, rect.getWidth(), rect.getHeight()), false);
    if (platformFrame)
        platformFrame->setSize(getViewSize());
    if (invalidate)
        invalid();
}

void CFrame::idle() {
    // Dirty views are first turned into invalid rectangles, and the flush then lets the window
    // repaint them.
    invalidateDirtyViews();
    if (platformFrame)
        platformFrame->flush();
}

void CFrame::invalidRect(const CRect& rect) {
    if (platformFrame)
        platformFrame->invalidRect(rect);
}

void CFrame::invalid() {
    // Clears the frame's own dirty mark, since the whole frame is about to be invalidated anyway.
    setDirty(false);
    invalidRect(getViewSize());
}

void CFrame::setFocusView(CView* view) {
    if (view != focusView) {
        CView* old = focusView;
        // focusView is updated before looseFocus and takeFocus run, so those callbacks already see
        // the new focus view.
        focusView = view;
        if (old != nullptr)
            old->looseFocus();
        if (view != nullptr)
            view->takeFocus();
    }
    // Asked again for the view that has it too: the window system may have
    // given the keyboard back to the host meanwhile.
    if (view != nullptr && view->takesTextInput() && platformFrame)
        platformFrame->takeKeyboardFocus();
}

void CFrame::enableTooltips(bool state, uint32 delayTimeInMs) {
    if (tooltips)
        tooltips->hide();
    // Any previous tooltip support is hidden and dropped first, so a second call with new delay
    // settings replaces it.
    tooltips.reset();
    if (state)
        tooltips = SharedPointer<CTooltipSupport>::adopt(new CTooltipSupport(this, getRunLoop(), delayTimeInMs));
}

void CFrame::onViewRemoved(CView* view) {
    // Clears the focus when the focus view is the removed view or anywhere below it, so focusView
    // never points into a removed subtree.
    if (isWithin(focusView, view))
        focusView = nullptr;
    if (tooltips)
        tooltips->onViewRemoved(view);
}

void CFrame::platformDrawRect(CDrawContext* context, const CRect& rect) {
    drawRect(context, rect);
    if (tooltips)
        tooltips->draw(context);
}

void CFrame::platformPaint(cairo_surface_t* surface, const CRect& rect) {
    // Widens the rectangle outward to whole pixels, e.g. (1.5, 2.2, 10.3, 4.8) becomes (1, 2, 11,
    // 5).
    const CRect whole(std::floor(rect.left), std::floor(rect.top), std::ceil(rect.right), std::ceil(rect.bottom));
    if (surface == nullptr || whole.isEmpty())
        return;
    SharedPointer<CFrame> guard(this);
    cairo_t* cr = cairo_create(surface);
    cairo_rectangle(cr, whole.left, whole.top, whole.getWidth(), whole.getHeight());
    cairo_clip(cr);
    // SOURCE replaces the pixels, so the clipped area starts as opaque black whatever the surface
    // held; OVER then composites the views on top.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    {
        // Scoped so the context's destructor restores Cairo's state before cr is destroyed.
        CDrawContext context(cr);
        platformDrawRect(&context, whole);
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface);
}

CMouseEventResult CFrame::platformOnMouseDown(CPoint& where, const CButtonState& buttons) {
    SharedPointer<CFrame> guard(this);
    if (tooltips)
        tooltips->hide();
    CView* target = getViewAt(where, true, true);
    // A click on a view that does not want focus, or on no view, clears the focus.
    CView* focus = target != nullptr && target->getWantsFocus() ? target : nullptr;
    setFocusView(focus);
    const CMouseEventResult result = onMouseDown(where, buttons);
    if (platformFrame)
        platformFrame->flush();
    return result;
}

CMouseEventResult CFrame::platformOnMouseMoved(CPoint& where, const CButtonState& buttons) {
    SharedPointer<CFrame> guard(this);
    const CMouseEventResult result = onMouseMoved(where, buttons);
    // Tooltips only track the mouse when no view handled the move and no button is held.
    if (result == kMouseEventNotHandled && buttons.getButtonState() == 0 && tooltips)
        tooltips->onMouseMoved(where);
    if (platformFrame)
        platformFrame->flush();
    return result;
}

CMouseEventResult CFrame::platformOnMouseUp(CPoint& where, const CButtonState& buttons) {
    SharedPointer<CFrame> guard(this);
    const CMouseEventResult result = onMouseUp(where, buttons);
    if (platformFrame)
        platformFrame->flush();
    return result;
}

void CFrame::platformOnMouseExited() {
    if (tooltips) {
        tooltips->hide();
        // Passes the frame itself, which every view lies within.
        tooltips->onViewRemoved(this);
    }
    if (platformFrame)
        platformFrame->flush();
}

bool CFrame::platformOnMouseWheel(const CPoint& where, float distance, const CButtonState& buttons) {
    SharedPointer<CFrame> guard(this);
    if (tooltips)
        tooltips->hide();
    const bool handled = onWheel(where, distance, buttons);
    if (platformFrame)
        platformFrame->flush();
    return handled;
}

int32 CFrame::platformOnKeyDown(VstKeyCode& key) {
    SharedPointer<CFrame> guard(this);
    // -1 means the key went unhandled, also when no view has the focus.
    int32 result = -1;
    if (focusView != nullptr) {
        // Holds the focus view alive through its handler, which may remove it from the tree.
        SharedPointer<CView> target(focusView);
        result = target->onKeyDown(key);
    }
    if (platformFrame)
        platformFrame->flush();
    return result;
}

int32 CFrame::platformOnKeyUp(VstKeyCode& key) {
    SharedPointer<CFrame> guard(this);
    int32 result = -1;
    if (focusView != nullptr) {
        SharedPointer<CView> target(focusView);
        result = target->onKeyUp(key);
    }
    if (platformFrame)
        platformFrame->flush();
    return result;
}

bool CFrame::isTypeOf(IdStringPtr type) const {
    return (type != nullptr && std::strcmp(type, "CFrame") == 0) || CViewContainer::isTypeOf(type);
}

} // namespace VSTGUI
