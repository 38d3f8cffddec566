/*
 * Parses a RIFF/WAVE image held in memory and converts its samples into StkFrames. open(bytes)
 * wraps the buffer in a Boost in-memory stream and keeps a shared owner of it. open() checks the
 * 12-byte header, and getWavInfo walks the chunks, recording format, channels, rate, frame count
 * and the offset of the first sample. read seeks there and converts the requested frames. Every
 * stream access goes through readBytes, readField or seek, so a failed read or seek becomes a
 * QELException.
 */
#include "engine/elements/AudioFileRead.h"

#include <boost/iostreams/device/array.hpp>
#include <boost/iostreams/stream.hpp>

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "engine/core/QELException.h"
#include "engine/core/Util.h"

namespace stk {

namespace {

using qel::QELException;
using qel::toString;

using ArrayStream = boost::iostreams::stream<boost::iostreams::array_source>;

// Fixed messages for header fields read through readField; readBytes and seek report a call-site
// number instead.
const char* const idFailure = "AudioFileRead::getWavInfo Error while trying to read id.";
const char* const chunkSizeFailure = "AudioFileRead::getWavInfo Error while trying to read chunkSize.";
const char* const formatTagFailure = "AudioFileRead::getWavInfo Error while trying to read format_tag.";
const char* const tempFailure = "AudioFileRead::getWavInfo Error while trying to read temp.";

// Accepted tags: plain PCM or float, or the extensible tag whose subformat field supplies one of
// those two.
constexpr uint16_t pcmTag = 1;
constexpr uint16_t floatTag = 3;
constexpr uint16_t extensibleTag = 0xFFFE;
constexpr uint32_t plainFormatSize = 16;
constexpr uint32_t extensibleFormatSize = 40;
constexpr int32_t highestRate = 1000000;

static_assert(std::endian::native == std::endian::little, "WAV fields are read in host order");

// Multi-byte fields and samples are little-endian, as the host is.
template <typename T>
T fromBytes(const char* source) {
    T value;
    // memcpy rather than a pointer cast keeps the read clear of alignment and aliasing rules,
    // since fields sit at any offset in the buffer.
    std::memcpy(&value, source, sizeof value);
    return value;
}

// Width in bytes of one sample; any format not listed takes 8, which among formatOf's results is
// only STK_FLOAT64.
uint64_t bytesPerSample(Stk::StkFormat format) {
    if (format == Stk::STK_SINT8) return 1;
    if (format == Stk::STK_SINT16) return 2;
    if (format == Stk::STK_SINT24) return 3;
    if (format == Stk::STK_SINT32 || format == Stk::STK_FLOAT32) return 4;
    return 8;
}

// Returns noFormat for a pair that cannot be converted; getWavInfo has already limited the tag to
// PCM or float, so any tag other than PCM is treated as float.
Stk::StkFormat formatOf(uint16_t tag, int16_t bits) {
    if (tag == pcmTag) {
        switch (bits) {
        case 8: return Stk::STK_SINT8;
        case 16: return Stk::STK_SINT16;
        case 24: return Stk::STK_SINT24;
        case 32: return Stk::STK_SINT32;
        default: return AudioFileRead::noFormat;
        }
    }
    if (bits == 32) return Stk::STK_FLOAT32;
    if (bits == 64) return Stk::STK_FLOAT64;
    return AudioFileRead::noFormat;
}

} // namespace

AudioFileRead::AudioFileRead(std::string fileName, bool, unsigned int, StkFormat, StkFloat)
    : name(std::move(fileName)) {}

AudioFileRead::~AudioFileRead() = default;

void AudioFileRead::open(std::shared_ptr<const std::vector<char>> data) {
    // A null or empty buffer still gets a valid pointer, giving a zero-length stream whose first
    // read throws QELException.
    static const char empty = 0;
    const char* begin = data && !data->empty() ? data->data() : &empty;
    const char* end = data ? begin + data->size() : begin;
    stream = std::make_unique<ArrayStream>(begin, end);
    // Moving the shared_ptr keeps the same vector, so begin and end stay valid while the reader
    // holds it.
    bytes = std::move(data);
    open();
}

void AudioFileRead::open() {
    if (!stream) throw QELException("AudioFileRead: No data to read.");
    char header[12];
    // The first 12 bytes must be "RIFF", a size that is not checked, and "WAVE"; fewer than 12
    // bytes fail here.
    readBytes(header, sizeof header, 78);
    if (std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WAVE", 4) != 0)
        throw QELException("AudioFileRead: File is not a wav file.");
    getWavInfo();
}

// A short read sets fail on the stream, which becomes a QELException naming the call site.
void AudioFileRead::readBytes(void* target, uint64_t count, int callSite) {
    stream->read(static_cast<char*>(target), static_cast<std::streamsize>(count));
    if (stream->fail())
        throw QELException("AudioFileRead " + toString(callSite) + " Error while trying to read from the stream.");
}

void AudioFileRead::readField(void* target, uint64_t count, const char* failure) {
    stream->read(static_cast<char*>(target), static_cast<std::streamsize>(count));
    if (stream->fail()) throw QELException(failure);
}

void AudioFileRead::seek(int64_t position, std::ios_base::seekdir direction, int callSite) {
    stream->seekg(static_cast<std::streamoff>(position), direction);
    if (stream->fail())
        throw QELException("AudioFileRead: " + toString(callSite) + " Error while trying to set position.");
}

// tellg returns -1 once the stream has failed; that, or a position beyond the buffer, counts as
// nothing left.
uint64_t AudioFileRead::remaining() {
    const std::streamoff position = stream->tellg();
    const uint64_t total = bytes ? bytes->size() : 0;
    if (position < 0 || static_cast<uint64_t>(position) > total) return 0;
    return total - static_cast<uint64_t>(position);
}

std::string AudioFileRead::readId(const char* failure) {
    char id[4];
    readField(id, sizeof id, failure);
    return std::string(id, sizeof id);
}

uint32_t AudioFileRead::readChunkSize(const char* failure) {
    char field[4];
    readField(field, sizeof field, failure);
    return fromBytes<uint32_t>(field);
}

void AudioFileRead::skipChunk(uint32_t size, int callSite) {
    const uint64_t left = remaining();
    // Refusing a size larger than what is left keeps every chunk inside the data. Example: with 10
    // bytes left, a size of 12 throws.
    if (size > left)
        throw QELException("AudioFileRead: Chunk size " + toString(static_cast<unsigned long long>(size)) +
                           " is larger than the " + toString(static_cast<unsigned long long>(left)) +
                           " bytes left in the data.");
    // RIFF pads every chunk body to an even length; a file may end right
    // after an odd body without its pad byte.
    const uint64_t skip = std::min<uint64_t>(static_cast<uint64_t>(size) + (size & 1u), left);
    seek(static_cast<int64_t>(skip), std::ios_base::cur, callSite);
}

void AudioFileRead::getWavInfo() {
    char field[4];

    // Chunks before the format chunk.
    std::string id;
    {
        char first[4];
        readBytes(first, sizeof first, 150);
        id.assign(first, sizeof first);
    }
    // Each pass reads an 8-byte id and size before skipping, so the walk moves forward even over
    // zero-size chunks. It ends in a QELException if the data runs out before a format chunk.
    while (id != "fmt ") {
        readBytes(field, 4, 154);
        skipChunk(fromBytes<uint32_t>(field), 159);
        id = readId(idFailure);
    }

    const uint32_t formatSize = readChunkSize(chunkSizeFailure);
    // The body must hold the 16 plain bytes and fit in what is left, so later seeks inside it stay
    // in bounds.
    if (formatSize < plainFormatSize || formatSize > remaining())
        throw QELException("AudioFileRead: Invalid format chunk size " +
                           toString(static_cast<unsigned long long>(formatSize)));
    readField(field, 2, formatTagFailure);
    uint16_t tag = fromBytes<uint16_t>(field);

    if (tag == extensibleTag) {
        if (formatSize < extensibleFormatSize)
            throw QELException("AudioFileRead: Invalid format chunk size " +
                               toString(static_cast<unsigned long long>(formatSize)) + " for the extensible format");
        // formatStart is just after the tag. Skipping 14 bytes (channels, rate, byte rate, block
        // align, bits) reaches extSize. Skipping 6 more (valid bits, channel mask) reaches the
        // subformat, whose first two bytes become the tag. The reader then returns to formatStart,
        // so the common fields are read as in the plain form.
        const std::streamoff formatStart = stream->tellg();
        seek(14, std::ios_base::cur, 185);
        readField(field, 2, "AudioFileRead::getWavInfo Error while trying to read extSize.");
        if (fromBytes<uint16_t>(field) == 0) throw QELException("AudioFileRead::getWavInfo Invalid extSize 0");
        seek(6, std::ios_base::cur, 200);
        readField(field, 2, formatTagFailure);
        tag = fromBytes<uint16_t>(field);
        seek(static_cast<int64_t>(formatStart), std::ios_base::beg, 211);
    }
    if (tag != pcmTag && tag != floatTag) throw QELException("Unsupported data format type: " + toString(tag));

    readField(field, 2, tempFailure);
    const int16_t channelCount = fromBytes<int16_t>(field);
    if (channelCount < 1) throw QELException("AudioFileRead: Invalid number of channels " + toString(channelCount));

    readField(field, 4, "AudioFileRead::getWavInfo Error while trying to read srate.");
    const int32_t rate = fromBytes<int32_t>(field);
    if (rate <= 0 || rate > highestRate) throw QELException("AudioFileRead: Invalid sample rate " + toString(rate));

    // Reset first, so a header that fails below leaves noFormat, which read refuses.
    dataType = noFormat;
    seek(6, std::ios_base::cur, 248);
    readField(field, 2, tempFailure);
    const int16_t bits = fromBytes<int16_t>(field);
    const Stk::StkFormat format = formatOf(tag, bits);
    if (format == noFormat)
        throw QELException("AudioFileRead: " + toString(bits) + " bits per sample with data format " + toString(tag) +
                           " are not supported.");
    // Skips the body past the 16 bytes read, plus its pad byte; an extensible body of 40 skips 24.
    skipChunk(formatSize - plainFormatSize, 281);

    // Chunks between the format chunk and the samples.
    id = readId(idFailure);
    while (id != "data") {
        skipChunk(readChunkSize(chunkSizeFailure), 303);
        id = readId(idFailure);
    }
    readField(field, 4, "AudioFileRead::getWavInfo Error while trying to read bytes.");
    // A data size larger than the bytes left is clamped, so a truncated file still yields the
    // frames it holds.
    const uint64_t byteCount = std::min<uint64_t>(fromBytes<uint32_t>(field), remaining());

    // Every whole frame the data holds; a trailing part of a frame is not read.
    frameCount = byteCount / (bytesPerSample(format) * static_cast<uint64_t>(channelCount));
    dataOffset = static_cast<uint64_t>(stream->tellg());
    channels = static_cast<uint32_t>(channelCount);
    fileRate = static_cast<float>(rate);
    dataType = format;
    wavFile = true;
}

void AudioFileRead::read(StkFrames& frames, uint64_t startFrame, bool doNormalize) {
    if (frames.frames() == 0)
        throw QELException("AudioFileRead::read: StkFrames buffer size is zero ... no data read!");
    if (frames.channels() != channels)
        throw QELException("AudioFileRead::read: StkFrames argument has incompatible number of channels!");
    if (!stream || dataType == noFormat) throw QELException("AudioFileRead::read: No data format has been read.");
    if (startFrame >= frameCount)
        throw QELException("AudioFileRead::read: Start frame " + toString(static_cast<unsigned long long>(startFrame)) +
                           " is not inside the data.");
    uint64_t n = frames.frames();
    // n is cut to the frames left, and frames past n keep their old values. Example: frameCount
    // 100, startFrame 90 and a buffer of 32 give n = 10.
    if (startFrame + n >= frameCount) n = frameCount - startFrame;

    const uint64_t width = bytesPerSample(dataType);
    const uint64_t samples = n * channels;
    // Call sites of the seek and the read for each format.
    int seekSite = 784;
    int readSite = 786;
    if (dataType == STK_SINT8) {
        seekSite = 862;
        readSite = 864;
    } else if (dataType == STK_SINT24) {
        seekSite = 903;
        readSite = 914;
    } else if (dataType == STK_SINT32) {
        seekSite = 807;
        readSite = 809;
    } else if (dataType == STK_FLOAT32) {
        seekSite = 830;
        readSite = 832;
    } else if (dataType == STK_FLOAT64) {
        seekSite = 846;
        readSite = 848;
    }
    // Example: 16-bit stereo from startFrame 10 seeks 10 * 2 * 2 = 40 bytes past dataOffset.
    seek(static_cast<int64_t>(dataOffset + startFrame * channels * width), std::ios_base::beg, seekSite);
    std::vector<char> raw(static_cast<size_t>(samples * width));
    readBytes(raw.data(), raw.size(), readSite);

    // Each value is formed in single precision; StkFrames widens it exactly.
    const char* p = raw.data();
    for (uint64_t i = 0; i < samples; ++i, p += width) {
        float value = 0.0f;
        if (dataType == STK_SINT8) {
            // WAV stores 8-bit samples unsigned, offset by 128.
            const int stored = wavFile ? static_cast<int>(static_cast<unsigned char>(*p)) - 128
                                       : static_cast<int>(static_cast<signed char>(*p));
            const float v = static_cast<float>(stored);
            // 0.0078125 is 1/128, so normalised 8-bit values run from -1 to 127/128.
            value = doNormalize ? v * 0.0078125f : v;
        } else if (dataType == STK_SINT16) {
            const float v = static_cast<float>(fromBytes<int16_t>(p));
            value = doNormalize ? v * (1.0f / 32768.0f) : v;
        } else if (dataType == STK_SINT24) {
            // The three bytes go to the top of a 32-bit integer.
            const uint32_t bitsOfW = (static_cast<uint32_t>(static_cast<unsigned char>(p[0])) << 8) |
                                     (static_cast<uint32_t>(static_cast<unsigned char>(p[1])) << 16) |
                                     (static_cast<uint32_t>(static_cast<unsigned char>(p[2])) << 24);
            int32_t w;
            // Copying the bits into int32_t turns the top bit of the third byte into the sign.
            // Example: bytes FF FF 7F give w = 2147483392, which is 8388607 after dividing by 256;
            // bytes 00 00 80 give -8388608.
            std::memcpy(&w, &bitsOfW, sizeof w);
            const float v = static_cast<float>(w);
            // Normalising divides by 2^31 rather than 2^23 because w already carries the 8-bit
            // shift.
            value = doNormalize ? v * (1.0f / 2147483648.0f) : v * (1.0f / 256.0f);
        } else if (dataType == STK_SINT32) {
            const float v = static_cast<float>(fromBytes<int32_t>(p));
            value = doNormalize ? v * (1.0f / 2147483648.0f) : v;
        } else if (dataType == STK_FLOAT32) {
            value = fromBytes<float>(p);
        } else {
            value = static_cast<float>(fromBytes<double>(p));
        }
        frames[static_cast<size_t>(i)] = static_cast<StkFloat>(value);
    }
}

} // namespace stk
