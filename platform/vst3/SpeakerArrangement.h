#pragma once

// Speaker bits and arrangements. A SpeakerArrangement is a 64-bit set of
// speakers; its channel count is the number of bits set. Note that some hosts
// describe n channels as (1 << n) - 1 (so "mono" may arrive as kSpeakerL, 0x1,
// rather than kMono): compare channel counts, not exact values, when accepting.

#include <bit>

#include "platform/vst3/VstTypes.h"

namespace Steinberg {
namespace Vst {

inline constexpr Speaker kSpeakerL = 1ull << 0;
inline constexpr Speaker kSpeakerR = 1ull << 1;
inline constexpr Speaker kSpeakerC = 1ull << 2;
inline constexpr Speaker kSpeakerLfe = 1ull << 3;
inline constexpr Speaker kSpeakerM = 1ull << 19;

namespace SpeakerArr {

inline constexpr SpeakerArrangement kEmpty = 0;
inline constexpr SpeakerArrangement kMono = kSpeakerM;
inline constexpr SpeakerArrangement kStereo = kSpeakerL | kSpeakerR;

// Number of channels (speaker bits set).
constexpr int32 getChannelCount(SpeakerArrangement arrangement) {
    return static_cast<int32>(std::popcount(arrangement));
}

} // namespace SpeakerArr
} // namespace Vst
} // namespace Steinberg
