#pragma once

#include "platform/vst3/IEventHandler.h"
#include "platform/vst3/ITimerHandler.h"

namespace Steinberg {
namespace Linux {

using TimerInterval = uint64; // milliseconds

// The host's main-thread run loop on Linux, obtained by queryInterface on the
// IPlugFrame a plug view receives in setFrame. Plug-in UIs must not start
// their own threads or event loops; they register here instead.
class IRunLoop : public FUnknown {
public:
    using BaseInterface = FUnknown;

    // Slot 3.
    virtual tresult registerEventHandler(IEventHandler* handler, FileDescriptor fd) = 0;
    // Slot 4.
    virtual tresult unregisterEventHandler(IEventHandler* handler) = 0;
    // Slot 5.
    virtual tresult registerTimer(ITimerHandler* handler, TimerInterval milliseconds) = 0;
    // Slot 6.
    virtual tresult unregisterTimer(ITimerHandler* handler) = 0;

    static constexpr FUID iid{0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389};
};

} // namespace Linux
} // namespace Steinberg
