#include "platform/vst3/IBStreamer.h"

#include <bit>

namespace Steinberg {

bool IBStreamer::writeRaw(const void* buffer, int32 size) {
    if (stream == nullptr || size < 0 || (buffer == nullptr && size > 0))
        return false;
    auto* bytes = static_cast<uint8*>(const_cast<void*>(buffer));
    int32 done = 0;
    while (done < size) {
        int32 written = 0;
        const tresult result = stream->write(bytes + done, size - done, &written);
        if (result != kResultOk || written <= 0)
            return false;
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
        if (read > 0)
            done += read > size - done ? size - done : read;
        if (result != kResultOk || read <= 0)
            break;
    }
    return done;
}

bool IBStreamer::writeLittleEndian(uint64 bits, int32 size) {
    uint8 bytes[8];
    for (int32 i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8>((bits >> (8 * i)) & 0xFFu);
    return writeRaw(bytes, size);
}

bool IBStreamer::readLittleEndian(uint64& bits, int32 size) {
    uint8 bytes[8] = {};
    if (readRaw(bytes, size) != size)
        return false;
    uint64 value = 0;
    for (int32 i = 0; i < size; ++i)
        value |= static_cast<uint64>(bytes[i]) << (8 * i);
    bits = value;
    return true;
}

bool IBStreamer::writeInt8(int8 value) { return writeLittleEndian(static_cast<uint8>(value), 1); }
bool IBStreamer::writeInt8u(uint8 value) { return writeLittleEndian(value, 1); }
bool IBStreamer::writeInt16(int16 value) { return writeLittleEndian(static_cast<uint16>(value), 2); }
bool IBStreamer::writeInt16u(uint16 value) { return writeLittleEndian(value, 2); }
bool IBStreamer::writeInt32(int32 value) { return writeLittleEndian(static_cast<uint32>(value), 4); }
bool IBStreamer::writeInt32u(uint32 value) { return writeLittleEndian(value, 4); }
bool IBStreamer::writeInt64(int64 value) { return writeLittleEndian(static_cast<uint64>(value), 8); }
bool IBStreamer::writeInt64u(uint64 value) { return writeLittleEndian(value, 8); }
bool IBStreamer::writeFloat(float value) { return writeLittleEndian(std::bit_cast<uint32>(value), 4); }
bool IBStreamer::writeDouble(double value) { return writeLittleEndian(std::bit_cast<uint64>(value), 8); }
bool IBStreamer::writeBool(bool value) { return writeLittleEndian(value ? 1u : 0u, 1); }

bool IBStreamer::readInt8(int8& value) {
    uint64 bits = 0;
    if (!readLittleEndian(bits, 1))
        return false;
    value = static_cast<int8>(static_cast<uint8>(bits));
    return true;
}

bool IBStreamer::readInt8u(uint8& value) {
    uint64 bits = 0;
    if (!readLittleEndian(bits, 1))
        return false;
    value = static_cast<uint8>(bits);
    return true;
}

bool IBStreamer::readInt16(int16& value) {
    uint64 bits = 0;
    if (!readLittleEndian(bits, 2))
        return false;
    value = static_cast<int16>(static_cast<uint16>(bits));
    return true;
}

bool IBStreamer::readInt16u(uint16& value) {
    uint64 bits = 0;
    if (!readLittleEndian(bits, 2))
        return false;
    value = static_cast<uint16>(bits);
    return true;
}

bool IBStreamer::readInt32(int32& value) {
    uint64 bits = 0;
    if (!readLittleEndian(bits, 4))
        return false;
    value = static_cast<int32>(static_cast<uint32>(bits));
    return true;
}

bool IBStreamer::readInt32u(uint32& value) {
    uint64 bits = 0;
    if (!readLittleEndian(bits, 4))
        return false;
    value = static_cast<uint32>(bits);
    return true;
}

bool IBStreamer::readInt64(int64& value) {
    uint64 bits = 0;
    if (!readLittleEndian(bits, 8))
        return false;
    value = static_cast<int64>(static_cast<uint64>(bits));
    return true;
}

bool IBStreamer::readInt64u(uint64& value) {
    uint64 bits = 0;
    if (!readLittleEndian(bits, 8))
        return false;
    value = bits;
    return true;
}

bool IBStreamer::readFloat(float& value) {
    uint64 bits = 0;
    if (!readLittleEndian(bits, 4))
        return false;
    value = std::bit_cast<float>(static_cast<uint32>(bits));
    return true;
}

bool IBStreamer::readDouble(double& value) {
    uint64 bits = 0;
    if (!readLittleEndian(bits, 8))
        return false;
    value = std::bit_cast<double>(bits);
    return true;
}

bool IBStreamer::readBool(bool& value) {
    uint64 bits = 0;
    if (!readLittleEndian(bits, 1))
        return false;
    value = bits != 0;
    return true;
}

int64 IBStreamer::tell() {
    int64 pos = -1;
    if (stream == nullptr || stream->tell(&pos) != kResultOk)
        return -1;
    return pos;
}

bool IBStreamer::seek(int64 pos, int32 mode, int64* result) {
    return stream != nullptr && stream->seek(pos, mode, result) == kResultOk;
}

} // namespace Steinberg
