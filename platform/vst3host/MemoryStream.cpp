/*
 * Implements a byte stream whose contents live in a vector and whose position may be anywhere from
 * 0 upward, including past the end. read and write move the position by the bytes they copy. seek
 * sets the position relative to the start, the current position or the end. setStreamSize changes
 * the size without touching the position. Calls that return an error leave both the bytes and the
 * position as they were.
 */
#include "platform/vst3host/MemoryStream.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <utility>

namespace Steinberg {

MemoryStream::MemoryStream(const void* data, int64 size) {
    if (data != nullptr && size > 0) {
        const auto* begin = static_cast<const uint8*>(data);
        bytes.assign(begin, begin + size);
    }
}

MemoryStream::MemoryStream(std::vector<uint8> initial) : bytes(std::move(initial)) {}

void MemoryStream::clear() {
    bytes.clear();
    position = 0;
}

tresult MemoryStream::read(void* buffer, int32 numBytes, int32* numBytesRead) {
    // The count is zeroed first so that callers see 0 on every error return.
    if (numBytesRead != nullptr)
        *numBytesRead = 0;
    if (numBytes < 0 || (buffer == nullptr && numBytes > 0))
        return kInvalidArgument;
    // A seek may leave the position past the end, so the available count is floored at 0 rather
    // than going negative.
    const int64 available = std::max<int64>(0, getSize() - position);
    const int32 count = static_cast<int32>(std::min<int64>(numBytes, available));
    if (count > 0) {
        std::memcpy(buffer, bytes.data() + position, static_cast<std::size_t>(count));
        position += count;
    }
    if (numBytesRead != nullptr)
        *numBytesRead = count;
    return kResultOk;
}

tresult MemoryStream::write(void* buffer, int32 numBytes, int32* numBytesWritten) {
    if (numBytesWritten != nullptr)
        *numBytesWritten = 0;
    if (numBytes < 0 || (buffer == nullptr && numBytes > 0))
        return kInvalidArgument;
    if (numBytes == 0)
        return kResultOk;
    // Rejects a write whose end would overflow int64, checked before the sum is formed.
    if (position > std::numeric_limits<int64>::max() - numBytes)
        return kInvalidArgument;
    const int64 end = position + numBytes;
    try {
        // Growing zero-fills any gap. Example: size 4, position 10, writing 3 bytes gives size 13,
        // with bytes 4 to 9 zero.
        if (end > getSize())
            bytes.resize(static_cast<std::size_t>(end), 0);
    } catch (const std::exception&) {
        return kOutOfMemory;
    }
    std::memcpy(bytes.data() + position, buffer, static_cast<std::size_t>(numBytes));
    position = end;
    if (numBytesWritten != nullptr)
        *numBytesWritten = numBytes;
    return kResultOk;
}

tresult MemoryStream::seek(int64 pos, int32 mode, int64* result) {
    int64 base = 0;
    switch (mode) {
    case kIBSeekSet:
        base = 0;
        break;
    case kIBSeekCur:
        base = position;
        break;
    case kIBSeekEnd:
        base = getSize();
        break;
    default:
        return kInvalidArgument;
    }
    // Example: with size 100, seek(-30, kIBSeekEnd) gives 70, while seek(-1, kIBSeekSet) fails and
    // the position stays.
    if ((pos < 0 && base < -pos) || (pos > 0 && base > std::numeric_limits<int64>::max() - pos))
        return kInvalidArgument;
    position = base + pos;
    if (result != nullptr)
        *result = position;
    return kResultOk;
}

tresult MemoryStream::tell(int64* pos) {
    if (pos == nullptr)
        return kInvalidArgument;
    *pos = position;
    return kResultOk;
}

tresult MemoryStream::getStreamSize(int64& size) {
    size = getSize();
    return kResultOk;
}

tresult MemoryStream::setStreamSize(int64 size) {
    if (size < 0)
        return kInvalidArgument;
    try {
        // A position beyond the new size is kept; a later read there returns 0 bytes.
        bytes.resize(static_cast<std::size_t>(size), 0);
    } catch (const std::exception&) {
        return kOutOfMemory;
    }
    return kResultOk;
}

} // namespace Steinberg
