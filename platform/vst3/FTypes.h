#pragma once

// Scalar types and result codes of the VST3 binary interface on Linux x86_64.
// Everything here is plain C data: sizes and values are what a host compiled
// against any VST3 interface definition expects.

#include <cstdint>

namespace Steinberg {

using int8 = std::int8_t;
using uint8 = std::uint8_t;
using int16 = std::int16_t;
using uint16 = std::uint16_t;
using int32 = std::int32_t;
using uint32 = std::uint32_t;
using int64 = std::int64_t;
using uint64 = std::uint64_t;

// A 32-bit result code of every interface call (values below).
using tresult = int32;
// A one-byte boolean passed across the interface (0 false, anything else true).
using TBool = uint8;

using char8 = char;
// One UTF-16 code unit; titles and names crossing the interface are UTF-16.
using char16 = char16_t;
using tchar = char16;

// A NUL-terminated 8-bit text, used for interface ids passed as strings,
// attribute ids, category names and message ids.
using FIDString = const char8*;

// A 16-byte class or interface id. As a parameter it decays to a pointer to
// the 16 raw bytes (not NUL-terminated; zero bytes may occur). Build ids with
// FUID (FUID.h), which knows the Linux byte order.
using TUID = char[16];

// Result codes as non-COM platforms (Linux, macOS) define them. kResultOk and
// kResultTrue are the same value.
enum : tresult {
    kNoInterface = -1,
    kResultOk = 0,
    kResultTrue = kResultOk,
    kResultFalse = 1,
    kInvalidArgument = 2,
    kNotImplemented = 3,
    kInternalError = 4,
    kNotInitialized = 5,
    kOutOfMemory = 6,
};

static_assert(sizeof(tresult) == 4 && sizeof(TBool) == 1 && sizeof(char16) == 2 && sizeof(TUID) == 16,
              "VST3 scalar sizes");

} // namespace Steinberg
