#pragma once

#include "platform/vst3/FUnknown.h"

namespace Steinberg {
namespace Linux {

// Implemented by the plug-in: called by the host's run loop (main thread) at
// the interval it was registered with.
class ITimerHandler : public FUnknown {
public:
    using BaseInterface = FUnknown;

    // Slot 3. Returns nothing.
    virtual void onTimer() = 0;

    static constexpr FUID iid{0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9};
};

} // namespace Linux
} // namespace Steinberg
