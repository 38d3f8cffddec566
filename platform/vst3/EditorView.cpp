/*
 * Binds an IPlugView to its controller through a reference taken in the constructor and dropped in
 * the destructor. The view tracks attachment by storing the host's parent pointer. attached and
 * removed wrap the virtual hooks attachedToParent and removedFromParent, swallowing their
 * exceptions. They notify the controller only after the view's own state has changed. The size
 * calls read and write the stored rectangle, and the input and resize queries decline.
 */
#include "platform/vst3/EditorView.h"

namespace Steinberg {
namespace Vst {

EditorView::EditorView(EditController* controller, const ViewRect* size) : controller(controller) {
    if (controller != nullptr)
        controller->addRef();
    if (size != nullptr)
        rect = *size;
}

EditorView::~EditorView() {
    // When the view is destroyed while attached, only the controller is told. removedFromParent is
    // not called, since a virtual call from a base destructor cannot reach a subclass override.
    if (systemWindow != nullptr) {
        systemWindow = nullptr;
        if (controller != nullptr)
            controller->editorRemoved(this);
    }
    if (controller != nullptr)
        controller->release();
}

tresult EditorView::isPlatformTypeSupported(FIDString) { return kResultFalse; }

tresult EditorView::attached(void* parent, FIDString type) {
    // The systemWindow check refuses a second attach without a removed in between.
    // isPlatformTypeSupported is virtual, so the subclass's answer decides.
    if (parent == nullptr || systemWindow != nullptr || isPlatformTypeSupported(type) != kResultTrue)
        return kResultFalse;
    try {
        if (!attachedToParent(parent, type))
            return kResultFalse;
    } catch (...) {
        // A window that cannot be built is a refusal to the host, never an exception.
        return kResultFalse;
    }
    // The parent is stored only after the hook succeeds. A failed attach therefore leaves the view
    // detached and the controller unnotified.
    systemWindow = parent;
    if (controller != nullptr)
        controller->editorAttached(this);
    return kResultOk;
}

tresult EditorView::removed() {
    if (systemWindow == nullptr)
        return kResultFalse;
    try {
        removedFromParent();
    } catch (...) {
        // The view is detached whatever its teardown says.
    }
    // The parent is cleared before editorRemoved, so the controller already sees isAttached() as
    // false.
    systemWindow = nullptr;
    if (controller != nullptr)
        controller->editorRemoved(this);
    return kResultOk;
}

tresult EditorView::onWheel(float) { return kResultFalse; }

tresult EditorView::onKeyDown(char16, int16, int16) { return kResultFalse; }

tresult EditorView::onKeyUp(char16, int16, int16) { return kResultFalse; }

tresult EditorView::getSize(ViewRect* size) {
    if (size == nullptr)
        return kInvalidArgument;
    *size = rect;
    return kResultOk;
}

tresult EditorView::onSize(ViewRect* newSize) {
    if (newSize == nullptr)
        return kInvalidArgument;
    rect = *newSize;
    return kResultOk;
}

tresult EditorView::onFocus(TBool) { return kResultOk; }

tresult EditorView::setFrame(IPlugFrame* newFrame) {
    // The host passes null on teardown, which clears the frame.
    frame = newFrame;
    return kResultOk;
}

tresult EditorView::canResize() { return kResultFalse; }

tresult EditorView::checkSizeConstraint(ViewRect*) { return kResultFalse; }

bool EditorView::attachedToParent(void*, FIDString) { return true; }

void EditorView::removedFromParent() {}

} // namespace Vst
} // namespace Steinberg
