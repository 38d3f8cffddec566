// IBStreamer writes little-endian whatever the machine, reads back what it
// wrote, and refuses (leaving the value untouched) whatever a stream cannot
// deliver in full. MemoryStream behaves as a host's state stream does.

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "platform/vst3/IBStreamer.h"
#include "platform/vst3host/MemoryStream.h"

namespace {

using namespace Steinberg;

// Returns the bytes the stream holds, whatever its current position, so that a test can compare
// everything written against one expected vector.
std::vector<uint8> bytesOf(const MemoryStream& stream) { return stream.getData(); }

// Nine values are written back to back with no padding or tags, so the stream holds exactly
// 4+4+4+4+2+8+8+1+1 = 36 bytes in write order. The bool and the int8 take one byte each.
TEST(Vst3IBStreamer, WritesKnownLittleEndianBytes) {
    MemoryStream stream;
    IBStreamer streamer(&stream);
    ASSERT_TRUE(streamer.writeInt32(0x01020304));
    ASSERT_TRUE(streamer.writeInt32(-2));
    ASSERT_TRUE(streamer.writeFloat(1.0f));     // 0x3F800000
    ASSERT_TRUE(streamer.writeFloat(-0.5f));    // 0xBF000000
    ASSERT_TRUE(streamer.writeInt16(0x1234));
    ASSERT_TRUE(streamer.writeDouble(1.0));     // 0x3FF0000000000000
    ASSERT_TRUE(streamer.writeInt64(0x0102030405060708ll));
    ASSERT_TRUE(streamer.writeBool(true));
    ASSERT_TRUE(streamer.writeInt8(-1));

    // Each value's least significant byte comes first. For example, 0x01020304 becomes 04 03 02
    // 01, and -2 in two's complement (0xFFFFFFFE) becomes FE FF FF FF.
    const std::vector<uint8> expected = {
        0x04, 0x03, 0x02, 0x01,                         // int32 0x01020304
        0xFE, 0xFF, 0xFF, 0xFF,                         // int32 -2
        0x00, 0x00, 0x80, 0x3F,                         // float 1
        0x00, 0x00, 0x00, 0xBF,                         // float -0.5
        0x34, 0x12,                                     // int16
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F, // double 1
        0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, // int64
        0x01,                                           // bool
        0xFF,                                           // int8 -1
    };
    EXPECT_EQ(bytesOf(stream), expected);
}

// Every writer call is matched by a reader call of the same type, in the same order, because the
// stream carries no type information. A read that gets out of step would decode the wrong bytes.
TEST(Vst3IBStreamer, ReadsBackEveryKindOfValue) {
    MemoryStream stream;
    IBStreamer writer(&stream);
    // These cover the float edge cases: signed zero, a denormal (1e-40), the largest finite value
    // and infinity. Each must survive bit for bit.
    const float floats[] = {0.0f, -0.0f, 0.25f, 1e-40f, std::numeric_limits<float>::max(),
                            std::numeric_limits<float>::infinity()};
    for (float f : floats)
        ASSERT_TRUE(writer.writeFloat(f));
    ASSERT_TRUE(writer.writeInt32(std::numeric_limits<int32>::min()));
    ASSERT_TRUE(writer.writeInt32u(0xDEADBEEFu));
    ASSERT_TRUE(writer.writeInt16(-32768));
    ASSERT_TRUE(writer.writeInt16u(0xBEEF));
    ASSERT_TRUE(writer.writeInt64(std::numeric_limits<int64>::min()));
    ASSERT_TRUE(writer.writeInt64u(0xFEDCBA9876543210ull));
    ASSERT_TRUE(writer.writeDouble(-1.0 / 3.0));
    ASSERT_TRUE(writer.writeInt8u(200));
    ASSERT_TRUE(writer.writeBool(false));
    ASSERT_TRUE(writer.writeFloat(std::numeric_limits<float>::quiet_NaN()));

    // Reading starts at offset 0 again. The reader is a second IBStreamer over the same stream, so
    // it picks up wherever the stream stands.
    stream.rewind();
    IBStreamer reader(&stream);
    for (float f : floats) {
        // The value starts as 123.0f, so a read that reported success without storing anything
        // would fail the comparison.
        float value = 123.0f;
        ASSERT_TRUE(reader.readFloat(value));
        // The comparison uses memcmp because == treats 0.0f and -0.0f as equal and would miss a
        // lost sign.
        EXPECT_EQ(std::memcmp(&value, &f, sizeof f), 0) << f; // bit-exact, -0 included
    }
    int32 i32 = 0;
    uint32 u32 = 0;
    int16 i16 = 0;
    uint16 u16 = 0;
    int64 i64 = 0;
    uint64 u64 = 0;
    double d = 0;
    uint8 u8 = 0;
    // It starts true so that reading back the stored false is visible.
    bool b = true;
    // NaN is checked with isnan because NaN never compares equal, even to itself.
    float nan = 0.0f;
    ASSERT_TRUE(reader.readInt32(i32));
    ASSERT_TRUE(reader.readInt32u(u32));
    ASSERT_TRUE(reader.readInt16(i16));
    ASSERT_TRUE(reader.readInt16u(u16));
    ASSERT_TRUE(reader.readInt64(i64));
    ASSERT_TRUE(reader.readInt64u(u64));
    ASSERT_TRUE(reader.readDouble(d));
    ASSERT_TRUE(reader.readInt8u(u8));
    ASSERT_TRUE(reader.readBool(b));
    ASSERT_TRUE(reader.readFloat(nan));
    EXPECT_EQ(i32, std::numeric_limits<int32>::min());
    EXPECT_EQ(u32, 0xDEADBEEFu);
    EXPECT_EQ(i16, -32768);
    EXPECT_EQ(u16, 0xBEEF);
    EXPECT_EQ(i64, std::numeric_limits<int64>::min());
    EXPECT_EQ(u64, 0xFEDCBA9876543210ull);
    EXPECT_EQ(d, -1.0 / 3.0);
    EXPECT_EQ(u8, 200);
    EXPECT_FALSE(b);
    EXPECT_TRUE(std::isnan(nan));

    // All written bytes have been consumed, so one more int32 cannot be delivered in full. The
    // read must fail and leave the 7 as it was.
    int32 past = 7;
    EXPECT_FALSE(reader.readInt32(past));
    EXPECT_EQ(past, 7);
}

// Each case offers fewer bytes than its type needs, from a short by one (7 of 8 for a double) down
// to none at all. A correct streamer must report failure and must not store a partial value.
TEST(Vst3IBStreamer, TruncatedReadsFailAndLeaveTheValue) {
    struct Case {
        const char* what;
        int bytesAvailable;
        int (*read)(IBStreamer&); // 1 ok, 0 failed with untouched value, -1 failed and changed
    } const cases[] = {
        {"int32 from 3 bytes", 3,
         [](IBStreamer& s) { int32 v = 99; return s.readInt32(v) ? 1 : (v == 99 ? 0 : -1); }},
        {"int32 from 0 bytes", 0,
         [](IBStreamer& s) { int32 v = 99; return s.readInt32(v) ? 1 : (v == 99 ? 0 : -1); }},
        {"float from 2 bytes", 2,
         [](IBStreamer& s) { float v = 9.5f; return s.readFloat(v) ? 1 : (v == 9.5f ? 0 : -1); }},
        {"double from 7 bytes", 7,
         [](IBStreamer& s) { double v = 9.5; return s.readDouble(v) ? 1 : (v == 9.5 ? 0 : -1); }},
        {"int64 from 4 bytes", 4,
         [](IBStreamer& s) { int64 v = 5; return s.readInt64(v) ? 1 : (v == 5 ? 0 : -1); }},
        {"int16 from 1 byte", 1,
         [](IBStreamer& s) { int16 v = 5; return s.readInt16(v) ? 1 : (v == 5 ? 0 : -1); }},
        {"bool from 0 bytes", 0,
         [](IBStreamer& s) { bool v = true; return s.readBool(v) ? 1 : (v ? 0 : -1); }},
    };
    // A fresh stream and streamer are built for each case, so the cases do not share a position.
    for (const Case& c : cases) {
        const uint8 bytes[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
        // The stream is given only the first bytesAvailable of the eight bytes. For example, 3
        // leaves an int32 one byte short.
        MemoryStream stream(bytes, c.bytesAvailable);
        IBStreamer streamer(&stream);
        EXPECT_EQ(c.read(streamer), 0) << c.what;
    }
}

// With no stream, every operation fails. Reads keep the caller's value, and tell() reports -1
// instead of a position.
TEST(Vst3IBStreamer, NullStreamFailsEveryCall) {
    IBStreamer streamer(nullptr);
    int32 value = 3;
    EXPECT_FALSE(streamer.readInt32(value));
    EXPECT_EQ(value, 3);
    EXPECT_FALSE(streamer.writeInt32(1));
    EXPECT_EQ(streamer.tell(), -1);
    EXPECT_FALSE(streamer.seek(0, IBStream::kIBSeekSet));
}

// A host stream that hands out or takes at most one byte per call, or
// refuses writes after a number of bytes.
class TricklingStream : public MemoryStream {
public:
    using MemoryStream::MemoryStream;
    // The default of the int32 maximum means writes are never refused.
    int32 writeLimit = std::numeric_limits<int32>::max();

    // Each call hands out at most one byte, so reading a 4-byte value takes four calls, and the
    // streamer must keep asking until it has them all.
    tresult read(void* buffer, int32 numBytes, int32* numBytesRead) override {
        return MemoryStream::read(buffer, numBytes > 1 ? 1 : numBytes, numBytesRead);
    }
    tresult write(void* buffer, int32 numBytes, int32* numBytesWritten) override {
        // Writes are refused once the stored size has reached writeLimit. The call reports zero
        // bytes written and kResultFalse.
        if (getSize() >= writeLimit) {
            if (numBytesWritten != nullptr)
                *numBytesWritten = 0;
            return kResultFalse;
        }
        // Like read, each call accepts at most one byte.
        return MemoryStream::write(buffer, numBytes > 1 ? 1 : numBytes, numBytesWritten);
    }
};

TEST(Vst3IBStreamer, ContinuesShortReadsAndWritesAndReportsRefusedWrites) {
    TricklingStream stream;
    IBStreamer streamer(&stream);
    // Succeeds only if the streamer keeps calling write until all four single-byte writes are
    // done.
    ASSERT_TRUE(streamer.writeInt32(0x0A0B0C0D));
    stream.rewind();
    int32 value = 0;
    ASSERT_TRUE(streamer.readInt32(value));
    EXPECT_EQ(value, 0x0A0B0C0D);

    TricklingStream full;
    // The first int32 brings the size to 4. The second writes bytes 5 and 6, then meets size 6 >=
    // 6 and is refused, so it must be reported as a failed write rather than a short success.
    full.writeLimit = 6;
    IBStreamer limited(&full);
    EXPECT_TRUE(limited.writeInt32(1));
    EXPECT_FALSE(limited.writeInt32(2)); // only two of its bytes fit
}

TEST(Vst3MemoryStream, ReadWriteSeekAndSize) {
    MemoryStream stream;
    uint8 abc[] = {'a', 'b', 'c'};
    int32 written = -1;
    ASSERT_EQ(stream.write(abc, 3, &written), kResultOk);
    EXPECT_EQ(written, 3);

    int64 pos = -1;
    // After three bytes the end is 3, and 3 + 2 gives position 5.
    EXPECT_EQ(stream.seek(2, IBStream::kIBSeekEnd, &pos), kResultOk); // past the end is allowed
    EXPECT_EQ(pos, 5);
    // Writing at 5 extends the stream to 6 bytes and fills the gap at offsets 3 and 4 with zeros.
    ASSERT_EQ(stream.write(abc, 1, nullptr), kResultOk);
    EXPECT_EQ(stream.getData(), (std::vector<uint8>{'a', 'b', 'c', 0, 0, 'a'}));

    // 6 - 7 would give position -1, so the seek is refused with kInvalidArgument.
    EXPECT_EQ(stream.seek(-7, IBStream::kIBSeekCur, &pos), kInvalidArgument);
    EXPECT_EQ(stream.tell(&pos), kResultOk);
    EXPECT_EQ(pos, 6); // a refused seek does not move
    // 9 is not one of the seek modes, so it is refused as well.
    EXPECT_EQ(stream.seek(1, 9, nullptr), kInvalidArgument);

    ASSERT_EQ(stream.seek(4, IBStream::kIBSeekSet, nullptr), kResultOk);
    uint8 buffer[8] = {};
    int32 read = -1;
    // From offset 4 of a 6-byte stream, an 8-byte read delivers 2 bytes and still returns
    // kResultOk.
    EXPECT_EQ(stream.read(buffer, 8, &read), kResultOk);
    EXPECT_EQ(read, 2); // what is left
    // At the end, a read succeeds with zero bytes rather than failing.
    EXPECT_EQ(stream.read(buffer, 8, &read), kResultOk);
    EXPECT_EQ(read, 0);
    // A negative count, a null buffer or a null result pointer are rejected as arguments.
    EXPECT_EQ(stream.read(buffer, -1, &read), kInvalidArgument);
    EXPECT_EQ(stream.read(nullptr, 1, &read), kInvalidArgument);
    EXPECT_EQ(stream.tell(nullptr), kInvalidArgument);

    int64 size = 0;
    // Shrinking the stream to 2 bytes leaves the position at 6, beyond the new end.
    EXPECT_EQ(stream.setStreamSize(2), kResultOk);
    EXPECT_EQ(stream.getStreamSize(size), kResultOk);
    EXPECT_EQ(size, 2);
    EXPECT_EQ(stream.read(buffer, 1, &read), kResultOk); // position 6 is past the end now
    EXPECT_EQ(read, 0);
}

// queryInterface adds a reference, bringing the count from 1 to 2. The two releases then take it
// to 0. The stream lives on the stack and must survive the count reaching 0, since addRef
// afterwards returns 1. A null output pointer is rejected.
TEST(Vst3MemoryStream, AnswersItsInterfacesWithoutBeingDeleted) {
    MemoryStream stream;
    void* obj = nullptr;
    ASSERT_EQ(stream.queryInterface(ISizeableStream::iid, &obj), kResultOk);
    EXPECT_EQ(obj, static_cast<ISizeableStream*>(&stream));
    EXPECT_EQ(stream.getRefCount(), 2u);
    static_cast<ISizeableStream*>(obj)->release();
    EXPECT_EQ(stream.release(), 0u); // the owner's count may drop; the object stays
    EXPECT_EQ(stream.addRef(), 1u);
    EXPECT_EQ(stream.queryInterface(IBStream::iid, nullptr), kInvalidArgument);
}

} // namespace
