#pragma once

#include "platform/vst3/FUnknown.h"

namespace Steinberg {

// Optional companion of IBStream: the total size of the stream.
class ISizeableStream : public FUnknown {
public:
    using BaseInterface = FUnknown;

    // Slot 3.
    virtual tresult getStreamSize(int64& size) = 0;
    // Slot 4.
    virtual tresult setStreamSize(int64 size) = 0;

    static constexpr FUID iid{0x04F9549E, 0xE02F4E6E, 0x87E86A87, 0x47F4E17F};
};

} // namespace Steinberg
