#pragma once

#include "platform/vst3/IMessage.h"

namespace Steinberg {
namespace Vst {

// Processor and controller talk through connection points. The argument of
// connect may be the peer itself or a host proxy that forwards notify. Main thread.
class IConnectionPoint : public FUnknown {
public:
    using BaseInterface = FUnknown;

    // Slot 3.
    virtual tresult connect(IConnectionPoint* other) = 0;
    // Slot 4.
    virtual tresult disconnect(IConnectionPoint* other) = 0;
    // Slot 5.
    virtual tresult notify(IMessage* message) = 0;

    static constexpr FUID iid{0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1};
};

} // namespace Vst
} // namespace Steinberg
