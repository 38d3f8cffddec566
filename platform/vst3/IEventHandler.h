#pragma once

#include "platform/vst3/FUnknown.h"

namespace Steinberg {
namespace Linux {

using FileDescriptor = int;

// Implemented by the plug-in: called by the host's run loop (main thread)
// when a registered file descriptor is ready.
class IEventHandler : public FUnknown {
public:
    using BaseInterface = FUnknown;

    // Slot 3. Returns nothing.
    virtual void onFDIsSet(FileDescriptor fd) = 0;

    static constexpr FUID iid{0x561E65C9, 0x13A0496F, 0x813A2C35, 0x654D7983};
};

} // namespace Linux
} // namespace Steinberg
