#pragma once

// Base of an edit controller's editor view (IPlugView).

#include "platform/vst3/EditController.h"
#include "platform/vst3/IPlugFrame.h"
#include "platform/vst3/IPlugView.h"
#include "platform/vst3/ImplementsInterfaces.h"

namespace Steinberg {
namespace Vst {

// An IPlugView bound to its edit controller, which it keeps alive (one
// reference, released when the view is destroyed). It tracks the host's
// window and frame and tells the controller when it is attached to a window
// and removed from it (EditController::editorAttached / editorRemoved). A
// view destroyed while still attached reports the removal from its
// destructor, so the controller never keeps a pointer to a dead view.
//
// The base draws nothing: isPlatformTypeSupported answers kResultFalse for
// every type, so hosts show no window until a subclass accepts a platform
// type ("X11EmbedWindowID" on Linux) and builds its window in
// attachedToParent (and tears it down in removedFromParent).
//
// Host calls: createView -> setFrame -> isPlatformTypeSupported -> attached ->
// getSize ... removed -> setFrame(nullptr) -> release. Main thread only.
class EditorView : public ImplementsInterfaces<IPlugView> {
public:
    // controller may be null (a view without a controller).
    explicit EditorView(EditController* controller, const ViewRect* size = nullptr);

    EditController* getController() const { return controller; }
    // The host frame given in setFrame (resize requests, the Linux run loop).
    IPlugFrame* getPlugFrame() const { return frame; }
    // The host's parent window while attached (an X11 window id on Linux), else null.
    void* getSystemWindow() const { return systemWindow; }
    bool isAttached() const { return systemWindow != nullptr; }
    const ViewRect& getRect() const { return rect; }
    void setRect(const ViewRect& newRect) { rect = newRect; }

    // --- IPlugView ---------------------------------------------------------------------

    // kResultFalse (see above).
    tresult isPlatformTypeSupported(FIDString type) override;
    // kResultFalse when the type is not supported, the parent is null or the
    // view is already attached; otherwise keeps the parent, calls
    // attachedToParent, then the controller's editorAttached; kResultOk.
    tresult attached(void* parent, FIDString type) override;
    // kResultFalse when not attached; otherwise removedFromParent, forgets the
    // parent, then the controller's editorRemoved; kResultOk.
    tresult removed() override;
    // kResultFalse (not handled).
    tresult onWheel(float distance) override;
    tresult onKeyDown(char16 key, int16 keyCode, int16 modifiers) override;
    tresult onKeyUp(char16 key, int16 keyCode, int16 modifiers) override;
    // Writes the view rectangle; kInvalidArgument for null.
    tresult getSize(ViewRect* size) override;
    // Stores the new rectangle; kInvalidArgument for null.
    tresult onSize(ViewRect* newSize) override;
    // kResultOk.
    tresult onFocus(TBool state) override;
    // Keeps the frame (no reference: the host's frame outlives the view).
    tresult setFrame(IPlugFrame* frame) override;
    // kResultFalse: fixed size.
    tresult canResize() override;
    tresult checkSizeConstraint(ViewRect* rect) override;

protected:
    ~EditorView() override;

    // Hooks around attaching: build and tear down the native window here.
    // attachedToParent returning false makes attached fail (kResultFalse).
    virtual bool attachedToParent(void* parent, FIDString type);
    virtual void removedFromParent();

private:
    EditController* controller;
    IPlugFrame* frame = nullptr;
    void* systemWindow = nullptr;
    ViewRect rect;
};

} // namespace Vst
} // namespace Steinberg
