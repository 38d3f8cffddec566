/*
 * Tests a WAV reader that works on in-memory bytes built by the wavtest helpers (wav, riff, chunk,
 * formatBody, extensibleBody, samples, samples24) and handed over through shared(). Each test
 * opens a buffer, checks what the header gave (channels, sample type, frame count, rate) and then
 * reads into StkFrames sized from that header. Normalised values must equal the integer over
 * 2^(bits-1), with 8-bit data first shifted by 128. Malformed and cut files must raise a
 * QELException whose exact message throwsExactly compares. The truncation test opens every prefix
 * of one file.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/QELException.h"
#include "engine/elements/AudioFileRead.h"
#include "tests/engine/elements/ElementTestSupport.h"
#include "tests/engine/elements/WavTestSupport.h"

namespace {

using elemtest::throwsExactly;
using qel::QELException;
using namespace wavtest;

// Holds the reader next to what it read, so a test can still ask the reader for header fields
// after reading.
struct Opened {
    std::unique_ptr<stk::AudioFileRead> reader;
    std::vector<float> values; // every value read, interleaved
};

// Sizes StkFrames to exactly the reader's frame count and channel count, reads from frame 0 and
// copies every interleaved value as float; with normalize false, integer samples keep their raw
// value.
Opened readAll(const Bytes& bytes, bool normalize = true) {
    Opened result{std::make_unique<stk::AudioFileRead>("test.wav"), {}};
    result.reader->open(shared(bytes));
    stk::StkFrames frames(static_cast<unsigned int>(result.reader->getFrameCount()), result.reader->getChannels());
    result.reader->read(frames, 0, normalize);
    for (size_t i = 0; i < frames.size(); ++i) result.values.push_back(static_cast<float>(frames[i]));
    return result;
}

struct FormatCase {
    const char* label;
    Bytes file;
    uint32_t channels;
    stk::Stk::StkFormat type;
    std::vector<float> expected;
};

// Eight frames each, so the reader's frame count is exact.
std::vector<FormatCase> formatCases() {
    // Each format gets eight samples that include its extremes, zero and ±1, so both ends of the
    // scale and the smallest step are checked.
    const std::vector<int16_t> s16{16384, -32768, 32767, 0, 1, -1, 100, -100};
    const std::vector<int32_t> s24{1 << 22, -(1 << 23), (1 << 23) - 1, 0, 1, -1, 300, -300};
    const std::vector<int32_t> s32{1 << 30, INT32_MIN, INT32_MAX, 0, 1, -1, 65536, -65536};
    const std::vector<float> f32{0.5f, -1.0f, 0.1f, 0.0f, 1e-20f, -0.75f, 2.5f, -3.0f};
    const std::vector<double> f64{0.1, -0.5, 1.0 / 3.0, 0.0, 1e-300, -2.0, 7.25, 1e10};
    const std::vector<uint8_t> u8{0x80, 0x00, 0xFF, 0x81, 0x7F, 0x40, 0xC0, 0x01};

    std::vector<float> e16, e24, e32, e32f, e64, e8, eStereo;
    // 16-bit full scale is 2^15: 16384 gives 0.5, -32768 gives exactly -1 and 32767 gives
    // 32767/32768.
    for (int16_t v : s16) e16.push_back(static_cast<float>(v) / 32768.0f);
    // 24-bit full scale is 2^23 = 8388608, so 1 << 22 gives 0.5 and -(1 << 23) gives -1.
    for (int32_t v : s24) e24.push_back(static_cast<float>(v) / 8388608.0f);
    // 32-bit values are divided by 2^31 in double and rounded once to float: 1 << 30 gives 0.5 and
    // INT32_MIN gives -1.
    for (int32_t v : s32) e32.push_back(static_cast<float>(static_cast<double>(v) / 2147483648.0));
    e32f = f32;
    // Float64 samples are only rounded to float and not clipped: 1e-300 becomes 0 and 1e10 stays
    // far above full scale.
    for (double v : f64) e64.push_back(static_cast<float>(v));
    // 8-bit WAV data is unsigned with 128 as zero: 0x80 gives 0, 0x00 gives -1 and 0xFF gives
    // 127/128.
    for (uint8_t v : u8) e8.push_back(static_cast<float>(static_cast<int>(v) - 128) / 128.0f);
    // Stereo: left the 16-bit values, right their negations.
    std::vector<int16_t> interleaved;
    for (int16_t v : s16) {
        interleaved.push_back(v);
        // Negating INT16_MIN does not fit in int16_t, so its right-hand partner is INT16_MAX
        // instead.
        interleaved.push_back(static_cast<int16_t>(v == INT16_MIN ? INT16_MAX : -v));
    }
    for (int16_t v : interleaved) eStereo.push_back(static_cast<float>(v) / 32768.0f);

    // The two extensible cases reuse the 24-bit and float32 expectations, so the reader has to get
    // the same sample type out of the extensible header as out of the plain one.
    return {
        {"pcm16 mono", wav(1, 1, 48000, 16, samples(s16)), 1, stk::Stk::STK_SINT16, e16},
        {"pcm24 mono", wav(1, 1, 48000, 24, samples24(s24)), 1, stk::Stk::STK_SINT24, e24},
        {"pcm32 mono", wav(1, 1, 48000, 32, samples(s32)), 1, stk::Stk::STK_SINT32, e32},
        {"float32 mono", wav(3, 1, 48000, 32, samples(f32)), 1, stk::Stk::STK_FLOAT32, e32f},
        {"float64 mono", wav(3, 1, 48000, 64, samples(f64)), 1, stk::Stk::STK_FLOAT64, e64},
        {"pcm8 mono", wav(1, 1, 48000, 8, samples(u8)), 1, stk::Stk::STK_SINT8, e8},
        {"pcm16 stereo", wav(1, 2, 48000, 16, samples(interleaved)), 2, stk::Stk::STK_SINT16, eStereo},
        {"extensible pcm24", riff({chunk("fmt ", extensibleBody(1, 1, 48000, 24)), chunk("data", samples24(s24))}), 1,
         stk::Stk::STK_SINT24, e24},
        {"extensible float32", riff({chunk("fmt ", extensibleBody(3, 1, 48000, 32)), chunk("data", samples(f32))}), 1,
         stk::Stk::STK_FLOAT32, e32f},
    };
}

TEST(AudioFileReadTest, ReadsEverySampleFormatNormalised) {
    for (const FormatCase& c : formatCases()) {
        SCOPED_TRACE(c.label);
        const Opened opened = readAll(c.file);
        EXPECT_EQ(opened.reader->getChannels(), c.channels);
        EXPECT_EQ(opened.reader->getDataType(), c.type);
        // The stereo case also has eight frames: its 16 interleaved values are split over two
        // channels.
        EXPECT_EQ(opened.reader->getFrameCount(), 8u);
        EXPECT_EQ(opened.reader->getFileRate(), 48000.0f);
        ASSERT_EQ(opened.values.size(), c.expected.size());
        for (size_t i = 0; i < c.expected.size(); ++i) EXPECT_EQ(opened.values[i], c.expected[i]) << "value " << i;
    }
}

// The 8-bit case shows the 128 shift even without normalisation: byte 0 reads as -128, 128 as 0
// and 255 as 127.
TEST(AudioFileReadTest, WithoutNormalisationIntegersKeepTheirValue) {
    const Opened pcm16 = readAll(wav(1, 1, 44100, 16, samples<int16_t>({-32768, 5, 0, 1, 2, 3, 4, 32767})), false);
    EXPECT_EQ(pcm16.values, (std::vector<float>{-32768, 5, 0, 1, 2, 3, 4, 32767}));
    const Opened pcm24 = readAll(wav(1, 1, 44100, 24, samples24({-8388608, 5, 0, 1, 2, 3, 4, 8388607})), false);
    EXPECT_EQ(pcm24.values, (std::vector<float>{-8388608, 5, 0, 1, 2, 3, 4, 8388607}));
    const Opened pcm8 = readAll(wav(1, 1, 44100, 8, samples<uint8_t>({0, 128, 255, 1, 2, 3, 4, 5})), false);
    EXPECT_EQ(pcm8.values, (std::vector<float>{-128, 0, 127, -127, -126, -125, -124, -123}));
}

// Each frames column is bytes divided by bytes per frame, with any rest dropped: 15 bytes of mono
// 16-bit data give 7 frames, and 22 bytes of stereo 16-bit data give 22 / 4 = 5.
TEST(AudioFileReadTest, FrameCountIsEveryWholeFrameOfTheData) {
    struct Case {
        const char* label;
        uint16_t tag;
        int16_t channels, bits;
        size_t bytes;
        uint64_t frames; // bytes / (bits / 8 * channels), worked by hand
    };
    const Case cases[] = {
        {"1001 pcm16 samples", 1, 1, 16, 2002, 1001}, {"100 pcm24 samples", 1, 1, 24, 300, 100},
        {"7 pcm16 samples", 1, 1, 16, 14, 7},         {"a trailing half sample", 1, 1, 16, 15, 7},
        {"5 pcm8 samples", 1, 1, 8, 5, 5},            {"5 float64 samples", 3, 1, 64, 40, 5},
        {"5 stereo pcm16 frames", 1, 2, 16, 20, 5},   {"a trailing half stereo frame", 1, 2, 16, 22, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        stk::AudioFileRead reader("a.wav");
        // The data bytes are all zero, since only their count matters here.
        reader.open(shared(wav(c.tag, c.channels, 48000, c.bits, Bytes(c.bytes, 0))));
        EXPECT_EQ(reader.getFrameCount(), c.frames);
    }
    // No whole frame: nothing to read, and reading it is refused.
    stk::AudioFileRead none("c.wav");
    // A single byte is less than one 16-bit frame, so the count is 0.
    none.open(shared(wav(1, 1, 48000, 16, Bytes(1, 0))));
    EXPECT_EQ(none.getFrameCount(), 0u);
    // A zero-frame buffer is refused by read, even though there is nothing to read.
    stk::StkFrames empty(0, 1);
    EXPECT_TRUE(throwsExactly<QELException>([&] { none.read(empty, 0, true); },
                                            "AudioFileRead::read: StkFrames buffer size is zero ... no data read!"));
}

TEST(AudioFileReadTest, SkipsOtherChunksWithTheirPadByte) {
    const Bytes data = samples<int16_t>({1, 2, 3, 4, 5, 6, 7, 8});
    // LIST has an odd size of 7, so the reader reaches fact and data only if it skips the RIFF pad
    // byte after it; JUNK before fmt means the format is not assumed to be the first chunk.
    const Bytes file = riff({chunk("JUNK", Bytes(6, 'j')), chunk("fmt ", formatBody(1, 1, 22050, 16)),
                             chunk("LIST", Bytes(7, 'x')), chunk("fact", Bytes(4, 0)), chunk("data", data)});
    const Opened opened = readAll(file, false);
    EXPECT_EQ(opened.values, (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8}));
    // The 22050 rate can only come from the fmt chunk that sits after JUNK.
    EXPECT_EQ(opened.reader->getFileRate(), 22050.0f);
}

TEST(AudioFileReadTest, DataChunkLongerThanTheFileIsClampedToWhatIsThere) {
    // The data chunk declares 0xFFFFFFF0 bytes but only 16 follow, so the frame count is limited
    // to the 8 frames that are really there.
    const Bytes file = riff({chunk("fmt ", formatBody(1, 1, 48000, 16)),
                             chunk("data", samples<int16_t>({1, 2, 3, 4, 5, 6, 7, 8}), 0xFFFFFFF0u)});
    const Opened opened = readAll(file, false);
    EXPECT_EQ(opened.reader->getFrameCount(), 8u);
    EXPECT_EQ(opened.values, (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(AudioFileReadTest, ReadsFromAStartFrameAndStopsAtTheEnd) {
    stk::AudioFileRead reader("a.wav");
    reader.open(shared(wav(1, 1, 48000, 16, samples<int16_t>({0, 1, 2, 3, 4, 5, 6, 7}))));
    stk::StkFrames frames(6, 1);
    // Starting at frame 5 of 8 fills frames 0 to 2 with samples 5 to 7.
    reader.read(frames, 5, false);
    EXPECT_EQ(frames[0], 5.0);
    EXPECT_EQ(frames[2], 7.0);
    // Slots past the end of the data hold 0.
    EXPECT_EQ(frames[3], 0.0);
    // Frame 8 equals the frame count, so it is already outside the data.
    EXPECT_TRUE(throwsExactly<QELException>([&] { reader.read(frames, 8, false); },
                                            "AudioFileRead::read: Start frame 8 is not inside the data."));
    // The file is mono, so a two-channel buffer is refused.
    stk::StkFrames stereo(8, 2);
    EXPECT_TRUE(throwsExactly<QELException>(
        [&] { reader.read(stereo, 0, true); },
        "AudioFileRead::read: StkFrames argument has incompatible number of channels!"));
}

struct Malformed {
    const char* label;
    Bytes file;
    std::string message;
};

// Lets the declared size of the fmt chunk differ from the body that follows it.
Bytes withFormatSize(uint32_t size, const Bytes& body) { return chunk("fmt ", body, size, false); }

std::vector<Malformed> malformedCases() {
    const Bytes data = chunk("data", samples<int16_t>({1, 2, 3, 4, 5, 6, 7, 8}));
    const Bytes good = wav(1, 1, 48000, 16, samples<int16_t>({1, 2, 3, 4, 5, 6, 7, 8}));
    Bytes notRiff = good;
    // Byte 0 starts the "RIFF" tag.
    notRiff[0] = 'X';
    Bytes notWave = good;
    // Byte 8 starts the "WAVE" form type.
    notWave[8] = 'X';
    const std::string readForm = " Error while trying to read from the stream.";
    // The cut cases work from the 12-byte RIFF header: 11 bytes is inside it, 12 bytes leaves no
    // chunk at all, and 18 bytes stops inside the four-byte size that follows the fmt id.
    return {
        {"empty", {}, "AudioFileRead 78" + readForm},
        {"shorter than the header", Bytes(good.begin(), good.begin() + 11), "AudioFileRead 78" + readForm},
        {"not RIFF", notRiff, "AudioFileRead: File is not a wav file."},
        {"not WAVE", notWave, "AudioFileRead: File is not a wav file."},
        {"no chunk at all", Bytes(good.begin(), good.begin() + 12), "AudioFileRead 150" + readForm},
        {"no format chunk", riff({data}), "AudioFileRead::getWavInfo Error while trying to read id."},
        {"cut inside a chunk size", Bytes(good.begin(), good.begin() + 18),
         "AudioFileRead::getWavInfo Error while trying to read chunkSize."},
        {"chunk before the format larger than the file", riff({chunk("JUNK", Bytes(4, 0), 0xFFFFFFF0u), data}),
         "AudioFileRead: Chunk size 4294967280 is larger than the 28 bytes left in the data."},
        {"format chunk too small", riff({withFormatSize(12, formatBody(1, 1, 48000, 16)), data}),
         "AudioFileRead: Invalid format chunk size 12"},
        {"format chunk larger than the file", riff({withFormatSize(4000, formatBody(1, 1, 48000, 16)), data}),
         "AudioFileRead: Invalid format chunk size 4000"},
        {"extensible chunk too small", riff({withFormatSize(24, extensibleBody(1, 1, 48000, 16)), data}),
         "AudioFileRead: Invalid format chunk size 24 for the extensible format"},
        {"extension size 0", riff({chunk("fmt ", extensibleBody(1, 1, 48000, 16, 0)), data}),
         "AudioFileRead::getWavInfo Invalid extSize 0"},
        {"ADPCM", riff({chunk("fmt ", formatBody(2, 1, 48000, 16)), data}), "Unsupported data format type: 2"},
        {"extensible ADPCM", riff({chunk("fmt ", extensibleBody(2, 1, 48000, 16)), data}),
         "Unsupported data format type: 2"},
        {"12-bit PCM", riff({chunk("fmt ", formatBody(1, 1, 48000, 12)), data}),
         "AudioFileRead: 12 bits per sample with data format 1 are not supported."},
        {"16-bit float", riff({chunk("fmt ", formatBody(3, 1, 48000, 16)), data}),
         "AudioFileRead: 16 bits per sample with data format 3 are not supported."},
        {"no channels", riff({chunk("fmt ", formatBody(1, 0, 48000, 16)), data}),
         "AudioFileRead: Invalid number of channels 0"},
        {"negative channels", riff({chunk("fmt ", formatBody(1, -2, 48000, 16)), data}),
         "AudioFileRead: Invalid number of channels -2"},
        {"rate 0", riff({chunk("fmt ", formatBody(1, 1, 0, 16)), data}), "AudioFileRead: Invalid sample rate 0"},
        {"rate above 1 MHz", riff({chunk("fmt ", formatBody(1, 1, 1000001, 16)), data}),
         "AudioFileRead: Invalid sample rate 1000001"},
        {"negative rate", riff({chunk("fmt ", formatBody(1, 1, -44100, 16)), data}),
         "AudioFileRead: Invalid sample rate -44100"},
        {"no data chunk", riff({chunk("fmt ", formatBody(1, 1, 48000, 16))}),
         "AudioFileRead::getWavInfo Error while trying to read id."},
        {"chunk after the format larger than the file",
         riff({chunk("fmt ", formatBody(1, 1, 48000, 16)), chunk("LIST", Bytes(2, 0), 0x7FFFFFFFu), data}),
         "AudioFileRead: Chunk size 2147483647 is larger than the 26 bytes left in the data."},
        {"cut inside the data size",
         [&] {
             // Ends the file with a data id followed by one byte of its four-byte size.
             Bytes b = riff({chunk("fmt ", formatBody(1, 1, 48000, 16))});
             putText(b, "data");
             b.push_back(1);
             return b;
         }(),
         "AudioFileRead::getWavInfo Error while trying to read bytes."},
    };
}

TEST(AudioFileReadTest, RefusesMalformedDataWithAClearMessage) {
    for (const Malformed& c : malformedCases()) {
        SCOPED_TRACE(c.label);
        stk::AudioFileRead reader("bad.wav");
        // A fresh reader for each case, so no state from an earlier failure can carry over.
        EXPECT_TRUE(throwsExactly<QELException>([&] { reader.open(shared(c.file)); }, c.message));
    }
}

TEST(AudioFileReadTest, EveryTruncationOfAFileIsRefusedOrReadWithinItsBytes) {
    // Cutting a valid file anywhere must end in a message or in a short read,
    // never outside the bytes (run under the address sanitizer).
    const Bytes file = riff({chunk("fmt ", extensibleBody(1, 2, 48000, 24)), chunk("LIST", Bytes(3, 'x')),
                             chunk("data", samples24(std::vector<int32_t>(32, 77)))});
    for (size_t length = 0; length < file.size(); ++length) {
        SCOPED_TRACE(length);
        stk::AudioFileRead reader("cut.wav");
        try {
            reader.open(shared(Bytes(file.begin(), file.begin() + static_cast<long>(length))));
            // Two channels of three bytes each: the counted frames must fit inside the bytes that
            // were kept.
            EXPECT_LE(reader.getFrameCount() * 2 * 3, length);
            // read refuses a zero-size buffer, so files with no whole frame are not read.
            if (reader.getFrameCount() == 0) continue;
            stk::StkFrames frames(static_cast<unsigned int>(reader.getFrameCount()), 2);
            reader.read(frames, 0, true);
        } catch (const QELException& e) {
            EXPECT_FALSE(e.getMessage().empty());
        }
    }
}

} // namespace
