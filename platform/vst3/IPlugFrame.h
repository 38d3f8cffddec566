#pragma once

#include "platform/vst3/IPlugView.h"

namespace Steinberg {

// The host's side of an editor window. On Linux the same object answers
// queryInterface for Linux::IRunLoop (timers and file descriptors).
class IPlugFrame : public FUnknown {
public:
    using BaseInterface = FUnknown;

    // Slot 3. The view asks the host to resize its window.
    virtual tresult resizeView(IPlugView* view, ViewRect* newSize) = 0;

    static constexpr FUID iid{0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3};
};

} // namespace Steinberg
