#pragma once

#include "platform/gui/GuiTypes.h"

namespace VSTGUI {

class CFrame;
class IPlatformRunLoop;

// What a frame knows of the editor that made it.
class VSTGUIEditorInterface {
public:
    // The frame of the editor, null while its window is closed.
    virtual CFrame* getFrame() const { return nullptr; }
    // The loop the editor's windows and timers run on; null for the default.
    virtual IPlatformRunLoop* getPlatformRunLoop() const { return nullptr; }

protected:
    ~VSTGUIEditorInterface() = default;
};

} // namespace VSTGUI
