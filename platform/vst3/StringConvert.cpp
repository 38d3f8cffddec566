/*
 * Converts between UTF-8 and UTF-16 by decoding each sequence to a code point and encoding it
 * again, with U+FFFD in place of anything malformed. It also copies texts into fixed
 * NUL-terminated buffers without splitting a character. toUtf16 checks the lead byte, the
 * continuation bytes, overlong forms, the range and encoded surrogates, while toUtf8 joins
 * surrogate pairs. copyUtf8 chains toUtf16 into the char16 copy.
 */
#include "platform/vst3/StringConvert.h"

namespace Steinberg {
namespace StringConvert {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

void appendUtf16(std::u16string& out, char32_t cp) {
    // Above U+FFFF, subtracting 0x10000 leaves 20 bits: the top 10 go into the high surrogate and
    // the low 10 into the low one. For example, U+1F600 becomes 0xF600, which gives 0xD83D then
    // 0xDE00.
    if (cp >= 0x10000) {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
        out.push_back(static_cast<char16_t>(cp));
    }
}

// Picks 1 to 4 bytes by the size of the code point. For example, U+00E9 gives 0xC3 0xA9.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

bool isHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

} // namespace

std::u16string toUtf16(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        int extra = 0;
        char32_t cp = 0;
        char32_t minimum = 0;
        if (lead < 0x80) {
            cp = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1;
            cp = lead & 0x1F;
            minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2;
            cp = lead & 0x0F;
            minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3;
            cp = lead & 0x07;
            minimum = 0x10000;
        } else {
            out.push_back(static_cast<char16_t>(kReplacement));
            ++i;
            continue;
        }
        // The sequence counts only if all its continuation bytes lie inside the input. A sequence
        // cut off at the end consumes just its lead, so for example a trailing E2 82 gives two
        // U+FFFD.
        bool valid = i + static_cast<std::size_t>(extra) < utf8.size();
        std::size_t consumed = 1;
        for (int k = 1; valid && k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]);
            if ((next & 0xC0) != 0x80) {
                valid = false;
                break;
            }
            cp = (cp << 6) | (next & 0x3F);
            ++consumed;
        }
        // Rejects overlong forms, values past U+10FFFF and encoded surrogates. For example, C0 80
        // decodes to 0, which is below the minimum of 0x80, so both bytes become a single U+FFFD.
        if (valid && (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)))
            valid = false;
        if (valid) {
            appendUtf16(out, cp);
            i += consumed;
        } else {
            out.push_back(static_cast<char16_t>(kReplacement));
            i += consumed; // skip the lead and the continuation bytes that matched
        }
    }
    return out;
}

std::string toUtf8(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        const char16_t unit = utf16[i];
        // A high surrogate counts only when a low one follows it, and then both units are
        // consumed. For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (isHighSurrogate(unit) && i + 1 < utf16.size() && isLowSurrogate(utf16[i + 1])) {
            const char32_t cp = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                                (static_cast<char32_t>(utf16[i + 1]) - 0xDC00);
            appendUtf8(out, cp);
            ++i;
        } else if (isHighSurrogate(unit) || isLowSurrogate(unit)) {
            appendUtf8(out, kReplacement);
        } else {
            appendUtf8(out, unit);
        }
    }
    return out;
}

// Stops at the first NUL or after maxUnits, so a buffer without a NUL is never read past maxUnits
// units.
std::size_t length(const char16* text, std::size_t maxUnits) {
    if (text == nullptr)
        return 0;
    std::size_t n = 0;
    while (n < maxUnits && text[n] != 0)
        ++n;
    return n;
}

std::u16string_view view(const char16* text, std::size_t maxUnits) {
    return text == nullptr ? std::u16string_view{} : std::u16string_view{text, length(text, maxUnits)};
}

void copy(std::u16string_view text, char16* out, std::size_t capacity) {
    if (out == nullptr || capacity == 0)
        return;
    // Leaves room for the NUL: a capacity of 128 keeps at most 127 units, and a capacity of 1
    // writes only the NUL.
    std::size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
    // A high surrogate without its partner would be a broken character.
    if (n > 0 && n < text.size() && isHighSurrogate(text[n - 1]))
        --n;
    for (std::size_t i = 0; i < n; ++i)
        out[i] = text[i];
    out[n] = 0;
}

void copy(std::string_view text, char8* out, std::size_t capacity) {
    if (out == nullptr || capacity == 0)
        return;
    // For example, "aé" (61 C3 A9) copied with capacity 3 first gives n = 2. That lands on A9, so
    // n steps back to 1 and only "a" is kept.
    std::size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
    // Cut before a UTF-8 continuation byte, not inside a character.
    while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    for (std::size_t i = 0; i < n; ++i)
        out[i] = text[i];
    out[n] = 0;
}

void copyUtf8(std::string_view utf8, char16* out, std::size_t capacity) {
    // The temporary u16string lives until the end of the full expression, so the view stays valid
    // throughout copy.
    copy(std::u16string_view{toUtf16(utf8)}, out, capacity);
}

} // namespace StringConvert
} // namespace Steinberg
