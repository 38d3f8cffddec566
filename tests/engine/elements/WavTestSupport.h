#pragma once

// RIFF/WAVE bytes put together field by field, so the reader is checked
// against a layout written out here rather than against its own parsing.

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace wavtest {

using Bytes = std::vector<char>;

template <typename T>
void put(Bytes& out, T value) {
    char raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof(T));
    out.insert(out.end(), raw, raw + sizeof(T));
}

inline void putText(Bytes& out, const std::string& text) { out.insert(out.end(), text.begin(), text.end()); }

// id, little-endian size, body and, for an odd body, the pad byte.
inline Bytes chunk(const std::string& id, const Bytes& body, uint32_t declaredSize, bool pad = true) {
    Bytes out;
    putText(out, id);
    put<uint32_t>(out, declaredSize);
    out.insert(out.end(), body.begin(), body.end());
    if (pad && body.size() % 2 == 1) out.push_back(0);
    return out;
}
inline Bytes chunk(const std::string& id, const Bytes& body) {
    return chunk(id, body, static_cast<uint32_t>(body.size()));
}

// The 16-byte body of a plain format chunk.
inline Bytes formatBody(uint16_t tag, int16_t channels, int32_t rate, int16_t bits) {
    Bytes out;
    put<uint16_t>(out, tag);
    put<int16_t>(out, channels);
    put<int32_t>(out, rate);
    const int32_t blockAlign = channels * (bits / 8);
    put<int32_t>(out, rate * blockAlign);
    put<int16_t>(out, static_cast<int16_t>(blockAlign));
    put<int16_t>(out, bits);
    return out;
}

// The 40-byte body of an extensible format chunk whose sub-format starts with subTag.
inline Bytes extensibleBody(uint16_t subTag, int16_t channels, int32_t rate, int16_t bits, uint16_t extSize = 22) {
    Bytes out = formatBody(0xFFFE, channels, rate, bits);
    put<uint16_t>(out, extSize);
    put<uint16_t>(out, static_cast<uint16_t>(bits)); // valid bits
    put<uint32_t>(out, 0x4);                         // channel mask
    put<uint16_t>(out, subTag);
    static const unsigned char guidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                               0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    out.insert(out.end(), guidTail, guidTail + sizeof guidTail);
    return out;
}

// "RIFF", size, "WAVE", then the chunks.
inline Bytes riff(std::initializer_list<Bytes> chunks) {
    Bytes body;
    putText(body, "WAVE");
    for (const Bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
    Bytes out;
    putText(out, "RIFF");
    put<uint32_t>(out, static_cast<uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// Sample data from values of one type, stored as they are.
template <typename T>
Bytes samples(const std::vector<T>& values) {
    Bytes out;
    for (T v : values) put<T>(out, v);
    return out;
}

// 24-bit little-endian samples.
inline Bytes samples24(const std::vector<int32_t>& values) {
    Bytes out;
    for (int32_t v : values) {
        const uint32_t u = static_cast<uint32_t>(v);
        out.push_back(static_cast<char>(u & 0xFF));
        out.push_back(static_cast<char>((u >> 8) & 0xFF));
        out.push_back(static_cast<char>((u >> 16) & 0xFF));
    }
    return out;
}

// A plain PCM or float file in one call.
inline Bytes wav(uint16_t tag, int16_t channels, int32_t rate, int16_t bits, const Bytes& data) {
    return riff({chunk("fmt ", formatBody(tag, channels, rate, bits)), chunk("data", data)});
}

inline std::shared_ptr<const std::vector<char>> shared(Bytes bytes) {
    return std::make_shared<const std::vector<char>>(std::move(bytes));
}

} // namespace wavtest
