#pragma once

#include "platform/vst3/FUnknown.h"

namespace Steinberg {

// A byte stream the host hands over for component and controller state.
// Read it with Vst::IBStreamer (little-endian helpers); MemoryStream is an
// in-memory implementation for hosts and tests.
class IBStream : public FUnknown {
public:
    using BaseInterface = FUnknown;

    enum IStreamSeekMode : int32 {
        kIBSeekSet = 0, // from the start
        kIBSeekCur = 1, // from the current position
        kIBSeekEnd = 2, // from the end
    };

    // Slot 3. Reads up to numBytes; *numBytesRead (when given) receives the
    // count actually read, which may be less than asked at the end.
    virtual tresult read(void* buffer, int32 numBytes, int32* numBytesRead = nullptr) = 0;
    // Slot 4. Writes numBytes; *numBytesWritten (when given) receives the count written.
    virtual tresult write(void* buffer, int32 numBytes, int32* numBytesWritten = nullptr) = 0;
    // Slot 5. Moves the position; *result (when given) receives the new position.
    virtual tresult seek(int64 pos, int32 mode, int64* result = nullptr) = 0;
    // Slot 6.
    virtual tresult tell(int64* pos) = 0;

    static constexpr FUID iid{0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B};
};

} // namespace Steinberg
