#pragma once

#include <memory>

#include <cairo.h>

#include "platform/gui/CViewContainer.h"
#include "platform/gui/IPlatformFrame.h"
#include "platform/gui/IPlatformFrameCallback.h"
#include "platform/gui/IViewFrame.h"
#include "platform/gui/VSTGUIEditorInterface.h"

namespace VSTGUI {

class CTooltipSupport;
class IPlatformRunLoop;

// The root of a view tree, shown in a window (open). Its size starts at
// (0, 0); its children use its coordinates. The platform hands it the user's
// events (platformOn...), which it dispatches to the topmost view under the
// mouse, to the view that captured the mouse during a drag, and keys to the
// focus view. Its views reach it as an IViewFrame, its window as an
// IPlatformFrameCallback. Main thread only.
class CFrame : public CViewContainer, public IViewFrame, public IPlatformFrameCallback {
public:
    CFrame(const CRect& size, VSTGUIEditorInterface* editor);

    // Shows the frame: in the X11 window `parent` (an X11 window id cast to a
    // pointer; kDefaultNative is X11 here) or offscreen (parent unused).
    // False when it is already open or the window cannot be made.
    bool open(void* parent, PlatformType type = PlatformType::kDefaultNative, IPlatformFrameConfig* config = nullptr);
    // Closes the window, releases every view and drops the creator's reference.
    void close();
    bool isOpen() const override { return platformFrame != nullptr; }
    IPlatformFrame* getPlatformFrame() const override { return platformFrame.get(); }
    VSTGUIEditorInterface* getEditor() const { return editor; }
    // The loop the frame's window and timers run on.
    IPlatformRunLoop* getRunLoop() const;

    bool setSize(CCoord width, CCoord height);
    bool getSize(CRect& size) const override;
    void setViewSize(const CRect& rect, bool invalidate = true) override;

    // Redraws the views marked dirty (and anything invalidated).
    void idle() override;
    void invalidRect(const CRect& rect) override;
    void invalid() override;

    // A view that takes typed text also gets the window's keyboard, asked
    // again when it has the focus already.
    void setFocusView(CView* view);
    CView* getFocusView() const { return focusView; }
    // Tooltip texts shown after the mouse rests `delayTimeInMs` on a view.
    void enableTooltips(bool state, uint32 delayTimeInMs = 1000);
    CTooltipSupport* getTooltipSupport() const { return tooltips.get(); }
    // Called by containers when `view` and its subtree leave the tree.
    void onViewRemoved(CView* view) override;

    // --- entry points for the platform (frame coordinates) ------------------------
    void platformDrawRect(CDrawContext* context, const CRect& rect);
    // Paints the part `rect` of the frame (widened to whole pixels) into an
    // image or window surface: opaque black, then the views, then the tooltip.
    void platformPaint(cairo_surface_t* surface, const CRect& rect) override;
    CMouseEventResult platformOnMouseDown(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult platformOnMouseMoved(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult platformOnMouseUp(CPoint& where, const CButtonState& buttons) override;
    void platformOnMouseExited() override;
    bool platformOnMouseWheel(const CPoint& where, float distance, const CButtonState& buttons) override;
    int32 platformOnKeyDown(VstKeyCode& key) override;
    int32 platformOnKeyUp(VstKeyCode& key) override;

    // One reference count for the view tree and the window alike.
    void remember() override { CViewContainer::remember(); }
    void forget() override { CViewContainer::forget(); }
    CFrame* asFrame() override { return this; }

    bool isTypeOf(IdStringPtr type) const override;
    CBaseObject* newCopy() const override { return nullptr; }

protected:
    ~CFrame() override;

private:
    VSTGUIEditorInterface* editor;
    std::unique_ptr<IPlatformFrame> platformFrame;
    // A closed window, kept until the frame goes (it may be in the middle of an event).
    std::unique_ptr<IPlatformFrame> closedPlatformFrame;
    IPlatformRunLoop* runLoop = nullptr;
    CView* focusView = nullptr;
    SharedPointer<CTooltipSupport> tooltips;
};

} // namespace VSTGUI
