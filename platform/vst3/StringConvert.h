#pragma once

// UTF-8 <-> UTF-16 conversions and fixed-size text copies for the texts that
// cross the VST3 interface (String128 titles, class info names, messages).
// Pure functions, any thread; none throws except std::bad_alloc from the
// std::string/std::u16string results.

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/vst3/FTypes.h"

namespace Steinberg {
namespace StringConvert {

// UTF-8 to UTF-16. Malformed bytes become U+FFFD.
std::u16string toUtf16(std::string_view utf8);
// UTF-16 to UTF-8. Unpaired surrogates become U+FFFD.
std::string toUtf8(std::u16string_view utf16);

// Length of a NUL-terminated UTF-16 text, at most maxUnits (0 for null).
std::size_t length(const char16* text, std::size_t maxUnits = static_cast<std::size_t>(-1));

// View of a NUL-terminated UTF-16 text of at most maxUnits units (empty for null).
std::u16string_view view(const char16* text, std::size_t maxUnits = static_cast<std::size_t>(-1));

// Copies `text` into a fixed buffer of `capacity` units, cutting it to
// capacity - 1 units (never in the middle of a surrogate pair) and always
// NUL-terminating (nothing is written when capacity is 0).
void copy(std::u16string_view text, char16* out, std::size_t capacity);
// Same for 8-bit texts (cut at capacity - 1 bytes).
void copy(std::string_view text, char8* out, std::size_t capacity);
// UTF-8 text into a fixed UTF-16 buffer, e.g. a String128:
//     StringConvert::copyUtf8(name, info.title, 128);
void copyUtf8(std::string_view utf8, char16* out, std::size_t capacity);

// Helpers for fixed-size arrays, e.g. copy(u"Stereo In", busInfo.name).
template <std::size_t N>
void copy(std::u16string_view text, char16 (&out)[N]) {
    copy(text, out, N);
}
template <std::size_t N>
void copy(std::string_view text, char8 (&out)[N]) {
    copy(text, out, N);
}
template <std::size_t N>
void copyUtf8(std::string_view utf8, char16 (&out)[N]) {
    copyUtf8(utf8, out, N);
}

} // namespace StringConvert
} // namespace Steinberg
