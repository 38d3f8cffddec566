#pragma once

// The editor view whose window is a frame of our view toolkit.

#include <memory>

#include "platform/gui/CBaseObject.h"
#include "platform/gui/CFrame.h"
#include "platform/gui/CVSTGUITimer.h"
#include "platform/gui/SharedPointer.h"
#include "platform/gui/VSTGUIEditorInterface.h"
#include "platform/vst3/EditorView.h"

namespace Steinberg {
namespace Vst {

class HostRunLoop;

// An editor view shown as a toolkit frame inside the host's X11 window.
// Subclasses build the frame in open and release it in close.
//
// Attaching (attached): the host's run loop is asked of the IPlugFrame given
// in setFrame (Linux::IRunLoop); a host without one gets kResultFalse. The
// editor's timer starts on that loop, open(parent, platform type) builds the
// window, the host is asked to size its window to the frame, and the
// controller hears of the attachment. Removing (removed): the timer stops,
// close() runs, and every timer and descriptor registered with the host is
// unregistered before the controller hears of the removal. No thread of its
// own: events and timer ticks come from the host's run loop.
//
// Reference counting is the VST3 object's: remember and forget of the
// toolkit base add and release the same count. Main thread only.
class VSTGUIEditor : public EditorView, public VSTGUI::VSTGUIEditorInterface, public VSTGUI::CBaseObject {
public:
    // The timer (100 ms until setIdleRate) sends its ticks to notify.
    explicit VSTGUIEditor(EditController* controller, const ViewRect* size = nullptr);

    // Builds the frame in the host window `parent`; false refuses the attachment.
    virtual bool open(void* parent, const VSTGUI::PlatformType& platformType) = 0;
    // Releases the frame.
    virtual void close() = 0;

    // The timer's period.
    void setIdleRate(VSTGUI::int32 milliseconds);
    VSTGUI::CVSTGUITimer* getTimer() const { return timer.get(); }
    VSTGUI::CFrame* getFrame() const override { return frame; }
    VSTGUI::IPlatformRunLoop* getPlatformRunLoop() const override;

    // --- IPlugView -----------------------------------------------------------------
    // kResultTrue for "X11EmbedWindowID" only.
    tresult isPlatformTypeSupported(FIDString type) override;
    // Resizes an open frame to the new size; keeps the rectangle.
    tresult onSize(ViewRect* newSize) override;

    // --- toolkit object --------------------------------------------------------------
    void remember() override { addRef(); }
    void forget() override { release(); }
    // The timer's tick runs the frame's idle processing (redraws dirty views).
    VSTGUI::CMessageResult notify(VSTGUI::CBaseObject* sender, VSTGUI::IdStringPtr message) override;

protected:
    ~VSTGUIEditor() override;

    bool attachedToParent(void* parent, FIDString type) override;
    void removedFromParent() override;

    VSTGUI::CFrame* frame = nullptr;

private:
    void releaseRunLoop();

    VSTGUI::SharedPointer<VSTGUI::CVSTGUITimer> timer;
    std::unique_ptr<HostRunLoop> runLoop;
};

} // namespace Vst
} // namespace Steinberg
