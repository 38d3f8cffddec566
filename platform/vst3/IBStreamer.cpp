/*
 * Numbers go through writeNumber and readNumber, which bit_cast to an unsigned integer of the same
 * size and pass that pattern to writeLittleEndian or readLittleEndian. Those split or join the
 * bytes lowest first and hand them to writeRaw or readRaw, which keep calling the stream until
 * every byte has moved or the stream stops. Bools travel as one byte, and tell and seek pass
 * straight through to the stream after a null check.
 */
#include "platform/vst3/IBStreamer.h"

#include <bit>
#include <type_traits>

namespace Steinberg {

bool IBStreamer::writeRaw(const void* buffer, int32 size) {
    if (stream == nullptr || size < 0 || (buffer == nullptr && size > 0))
        return false;
    // IBStream::write takes a non-const pointer, so the const is cast away; the bytes are only
    // passed on.
    auto* bytes = static_cast<uint8*>(const_cast<void*>(buffer));
    int32 done = 0;
    while (done < size) {
        int32 written = 0;
        const tresult result = stream->write(bytes + done, size - done, &written);
        if (result != kResultOk || written <= 0)
            return false;
        // Clamped so that a stream reporting more than it was asked for cannot push done past
        // size; for example, size 4, done 2, written 5 gives done 4 and the loop ends.
        done += written > size - done ? size - done : written;
    }
    return true;
}

int32 IBStreamer::readRaw(void* buffer, int32 size) {
    if (stream == nullptr || buffer == nullptr || size <= 0)
        return 0;
    auto* bytes = static_cast<uint8*>(buffer);
    int32 done = 0;
    while (done < size) {
        int32 read = 0;
        const tresult result = stream->read(bytes + done, size - done, &read);
        // Bytes are counted before the result is checked, so a read that returns an error along
        // with some data still counts that data, and the partial count is returned.
        if (read > 0)
            done += read > size - done ? size - done : read;
        if (result != kResultOk || read <= 0)
            break;
    }
    return done;
}

bool IBStreamer::writeLittleEndian(uint64 bits, int32 size) {
    uint8 bytes[8];
    // size is sizeof(T), 1 to 8, so the array is never overrun here; for example, 0x1234 with size
    // 2 gives the bytes 0x34, 0x12.
    for (int32 i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8>((bits >> (8 * i)) & 0xFFu);
    return writeRaw(bytes, size);
}

bool IBStreamer::readLittleEndian(uint64& bits, int32 size) {
    uint8 bytes[8] = {};
    // Any short read fails here before bits is assigned, which is why the caller's output stays
    // unchanged.
    if (readRaw(bytes, size) != size)
        return false;
    uint64 value = 0;
    for (int32 i = 0; i < size; ++i)
        value |= static_cast<uint64>(bytes[i]) << (8 * i);
    bits = value;
    return true;
}

namespace {

// The unsigned integer holding the bit pattern of a T.
template <class T>
using BitsOf = std::conditional_t<
    sizeof(T) == 1, uint8,
    std::conditional_t<sizeof(T) == 2, uint16, std::conditional_t<sizeof(T) == 4, uint32, uint64>>>;

} // namespace

template <class T>
bool IBStreamer::writeNumber(T value) {
    return writeLittleEndian(std::bit_cast<BitsOf<T>>(value), static_cast<int32>(sizeof(T)));
}

template <class T>
bool IBStreamer::readNumber(T& value) {
    uint64 bits = 0;
    if (!readLittleEndian(bits, static_cast<int32>(sizeof(T))))
        return false;
    // Only the low sizeof(T) bytes were filled, so narrowing back to BitsOf<T> loses nothing.
    value = std::bit_cast<T>(static_cast<BitsOf<T>>(bits));
    return true;
}

bool IBStreamer::writeInt8(int8 value) { return writeNumber(value); }
bool IBStreamer::writeInt8u(uint8 value) { return writeNumber(value); }
bool IBStreamer::writeInt16(int16 value) { return writeNumber(value); }
bool IBStreamer::writeInt16u(uint16 value) { return writeNumber(value); }
bool IBStreamer::writeInt32(int32 value) { return writeNumber(value); }
bool IBStreamer::writeInt32u(uint32 value) { return writeNumber(value); }
bool IBStreamer::writeInt64(int64 value) { return writeNumber(value); }
bool IBStreamer::writeInt64u(uint64 value) { return writeNumber(value); }
bool IBStreamer::writeFloat(float value) { return writeNumber(value); }
bool IBStreamer::writeDouble(double value) { return writeNumber(value); }
// The explicit uint8 makes the bool one byte, 1 or 0, whatever sizeof(bool) is.
bool IBStreamer::writeBool(bool value) { return writeNumber<uint8>(value ? 1 : 0); }

bool IBStreamer::readInt8(int8& value) { return readNumber(value); }
bool IBStreamer::readInt8u(uint8& value) { return readNumber(value); }
bool IBStreamer::readInt16(int16& value) { return readNumber(value); }
bool IBStreamer::readInt16u(uint16& value) { return readNumber(value); }
bool IBStreamer::readInt32(int32& value) { return readNumber(value); }
bool IBStreamer::readInt32u(uint32& value) { return readNumber(value); }
bool IBStreamer::readInt64(int64& value) { return readNumber(value); }
bool IBStreamer::readInt64u(uint64& value) { return readNumber(value); }
bool IBStreamer::readFloat(float& value) { return readNumber(value); }
bool IBStreamer::readDouble(double& value) { return readNumber(value); }

bool IBStreamer::readBool(bool& value) {
    uint8 byte = 0;
    if (!readNumber(byte))
        return false;
    value = byte != 0;
    return true;
}

int64 IBStreamer::tell() {
    int64 pos = -1;
    // A null stream and a failed tell both give -1, even if the stream wrote a position first.
    if (stream == nullptr || stream->tell(&pos) != kResultOk)
        return -1;
    return pos;
}

bool IBStreamer::seek(int64 pos, int32 mode, int64* result) {
    return stream != nullptr && stream->seek(pos, mode, result) == kResultOk;
}

} // namespace Steinberg
