/*
 * Hosts a toolkit frame inside the host's X11 window. On attach it takes the host's IRunLoop from
 * the IPlugFrame, wraps it in a HostRunLoop, starts the idle timer on it and lets the subclass's
 * open build the frame. After that, notify turns timer ticks into frame idle calls. Removal and
 * destruction undo the same steps: they stop the timer, close the frame and release the run loop.
 */
#include "platform/vst3/VSTGUIEditor.h"

#include <cmath>
#include <cstring>

#include "platform/vst3/HostRunLoop.h"

namespace Steinberg {
namespace Vst {

// The timer reports to this object through notify, with an initial period of 100 ms.
VSTGUIEditor::VSTGUIEditor(EditController* controller, const ViewRect* size)
    : EditorView(controller, size),
      timer(VSTGUI::SharedPointer<VSTGUI::CVSTGUITimer>::adopt(new VSTGUI::CVSTGUITimer(this, 100))) {}

VSTGUIEditor::~VSTGUIEditor() {
    timer->stop();
    // A subclass's close() can no longer run here; the frame goes directly.
    if (frame != nullptr) {
        // frame is cleared before close runs, so anything reached during close already sees no
        // frame.
        VSTGUI::CFrame* old = frame;
        frame = nullptr;
        old->close();
    }
    releaseRunLoop();
}

void VSTGUIEditor::setIdleRate(VSTGUI::int32 milliseconds) {
    // A zero or negative period is ignored, and the previous rate stays.
    if (milliseconds > 0)
        timer->setFireTime(static_cast<VSTGUI::uint32>(milliseconds));
}

VSTGUI::IPlatformRunLoop* VSTGUIEditor::getPlatformRunLoop() const { return runLoop.get(); }

tresult VSTGUIEditor::isPlatformTypeSupported(FIDString type) {
    return type != nullptr && std::strcmp(type, kPlatformTypeX11EmbedWindowID) == 0 ? kResultTrue : kResultFalse;
}

tresult VSTGUIEditor::onSize(ViewRect* newSize) {
    if (newSize == nullptr)
        return kInvalidArgument;
    if (frame != nullptr)
        frame->setSize(newSize->getWidth(), newSize->getHeight());
    return EditorView::onSize(newSize);
}

VSTGUI::CMessageResult VSTGUIEditor::notify(VSTGUI::CBaseObject* sender, VSTGUI::IdStringPtr message) {
    // Only ticks from this editor's own timer are handled. Any other sender or message gets
    // kMessageUnknown.
    if (sender != timer.get() || !VSTGUI::CVSTGUITimer::isTimerMessage(message))
        return VSTGUI::kMessageUnknown;
    if (frame != nullptr)
        frame->idle();
    return VSTGUI::kMessageNotified;
}

bool VSTGUIEditor::attachedToParent(void* parent, FIDString) {
    IPlugFrame* plugFrame = getPlugFrame();
    if (plugFrame == nullptr)
        return false;
    void* loop = nullptr;
    if (plugFrame->queryInterface(Linux::IRunLoop::iid, &loop) != kResultOk || loop == nullptr)
        return false; // no run loop: the window could never get an event or a tick
    auto* hostLoop = static_cast<Linux::IRunLoop*>(loop);
    runLoop = std::make_unique<HostRunLoop>(hostLoop);
    hostLoop->release(); // HostRunLoop holds its own reference

    // The timer is bound to the host loop and started before open runs.
    timer->setRunLoop(runLoop.get());
    timer->start();
    // The rectangle from before open is kept so that a frame of a different size can be detected
    // afterwards.
    const ViewRect before = getRect();
    bool opened = false;
    // An exception from open counts as a refusal, so it does not leave attachedToParent.
    try {
        opened = open(parent, VSTGUI::PlatformType::kX11EmbedWindowID);
    } catch (...) {
        opened = false;
    }
    if (!opened) {
        // close() is not called on this path, so a frame left behind by a failed open is closed
        // here directly.
        if (frame != nullptr) {
            VSTGUI::CFrame* old = frame;
            frame = nullptr;
            old->close();
        }
        releaseRunLoop();
        return false;
    }
    if (frame != nullptr) {
        ViewRect size;
        // The frame's size is rounded to whole pixels with the origin at 0,0. For example, 400.6
        // by 300.2 gives 401 by 300, and the host is asked to resize only when that differs from
        // the earlier size.
        size.right = static_cast<int32>(std::lround(frame->getWidth()));
        size.bottom = static_cast<int32>(std::lround(frame->getHeight()));
        if (size.getWidth() != before.getWidth() || size.getHeight() != before.getHeight()) {
            setRect(size);
            plugFrame->resizeView(this, &size);
        }
    }
    return true;
}

void VSTGUIEditor::removedFromParent() {
    timer->stop();
    try {
        close();
    } catch (...) {
        // The window goes whatever close() says.
    }
    // A frame that is still set after close(), including after close() threw, is closed here.
    if (frame != nullptr) {
        VSTGUI::CFrame* old = frame;
        frame = nullptr;
        old->close();
    }
    releaseRunLoop();
}

void VSTGUIEditor::releaseRunLoop() {
    // The timer stops before the loop it runs on is detached and destroyed.
    timer->stop();
    timer->setRunLoop(nullptr);
    runLoop.reset(); // unregisters whatever is left
}

} // namespace Vst
} // namespace Steinberg
