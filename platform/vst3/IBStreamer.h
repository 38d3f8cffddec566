#pragma once

// Little-endian reading and writing of numbers on a host's IBStream.

#include "platform/vst3/IBStream.h"

namespace Steinberg {

// Reads and writes fixed-size numbers as little-endian bytes, whatever the
// machine's byte order. Does not own the stream and takes no reference.
//
// A read succeeds only when every byte of the value arrives; then it stores
// the value and returns true. Otherwise it returns false and leaves the
// output unchanged (the bytes that did arrive are consumed: after a failed
// read the stream stands at its end, or wherever the stream stopped). A null
// stream fails every call. Writes succeed only when the stream takes every
// byte. Short reads and writes by the stream are continued until the stream
// delivers nothing more.
//
// Threading: whatever thread owns the stream (state calls: the main thread).
class IBStreamer {
public:
    explicit IBStreamer(IBStream* stream) : stream(stream) {}

    IBStream* getStream() const { return stream; }

    bool writeInt8(int8 value);
    bool writeInt8u(uint8 value);
    bool writeInt16(int16 value);
    bool writeInt16u(uint16 value);
    bool writeInt32(int32 value);
    bool writeInt32u(uint32 value);
    bool writeInt64(int64 value);
    bool writeInt64u(uint64 value);
    // IEEE 754 single precision, little-endian bit pattern.
    bool writeFloat(float value);
    // IEEE 754 double precision, little-endian bit pattern.
    bool writeDouble(double value);
    // One byte, 1 or 0.
    bool writeBool(bool value);

    bool readInt8(int8& value);
    bool readInt8u(uint8& value);
    bool readInt16(int16& value);
    bool readInt16u(uint16& value);
    bool readInt32(int32& value);
    bool readInt32u(uint32& value);
    bool readInt64(int64& value);
    bool readInt64u(uint64& value);
    bool readFloat(float& value);
    bool readDouble(double& value);
    // One byte; any non-zero byte reads as true.
    bool readBool(bool& value);

    // Raw bytes. writeRaw: true when all were written. readRaw: the number of
    // bytes read (0 for a null stream or a non-positive size).
    bool writeRaw(const void* buffer, int32 size);
    int32 readRaw(void* buffer, int32 size);

    // The stream position, or -1 when the stream cannot tell.
    int64 tell();
    // IBStream::seek; true on kResultOk.
    bool seek(int64 pos, int32 mode, int64* result = nullptr);

private:
    bool writeLittleEndian(uint64 bits, int32 size);
    bool readLittleEndian(uint64& bits, int32 size);
    // Any integer or floating-point type: its bit pattern, sizeof(T) bytes.
    template <class T>
    bool writeNumber(T value);
    template <class T>
    bool readNumber(T& value);

    IBStream* stream;
};

} // namespace Steinberg
