#pragma once

// An IBStream over a growable byte buffer, for hosts (state chunks) and tests.

#include <vector>

#include "platform/vst3/IBStream.h"
#include "platform/vst3/ISizeableStream.h"
#include "platform/vst3/OwnerManagedInterfaces.h"

namespace Steinberg {

// A read/write stream in memory, answering IBStream and ISizeableStream.
// Lifetime belongs to its C++ owner (OwnerManagedInterfaces): declare it on
// the stack or as a member and pass its address to setState/getState.
//
// - read copies what is left from the position (fewer bytes at the end, 0 at
//   or past the end) and returns kResultOk; kInvalidArgument for a negative
//   count or a null buffer.
// - write stores at the position, growing the buffer (a gap left by seeking
//   past the end is zero-filled); kOutOfMemory when it cannot grow.
// - seek to a negative position gives kInvalidArgument and does not move;
//   seeking past the end is allowed.
//
// Threading: one thread at a time.
class MemoryStream : public OwnerManagedInterfaces<IBStream, ISizeableStream> {
public:
    MemoryStream() = default;
    // Starts with a copy of the bytes, positioned at 0.
    MemoryStream(const void* data, int64 size);
    explicit MemoryStream(std::vector<uint8> bytes);

    // IBStream
    tresult read(void* buffer, int32 numBytes, int32* numBytesRead = nullptr) override;
    tresult write(void* buffer, int32 numBytes, int32* numBytesWritten = nullptr) override;
    tresult seek(int64 pos, int32 mode, int64* result = nullptr) override;
    tresult tell(int64* pos) override;

    // ISizeableStream
    tresult getStreamSize(int64& size) override;
    // Truncates or zero-extends; the position stays.
    tresult setStreamSize(int64 size) override;

    const std::vector<uint8>& getData() const { return bytes; }
    int64 getSize() const { return static_cast<int64>(bytes.size()); }
    int64 getPosition() const { return position; }
    // Back to position 0 (e.g. between a getState and a setState).
    void rewind() { position = 0; }
    // Empties the buffer and rewinds.
    void clear();

private:
    std::vector<uint8> bytes;
    int64 position = 0;
};

} // namespace Steinberg
