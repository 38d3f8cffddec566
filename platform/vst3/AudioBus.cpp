/*
 * Constructs an audio bus by passing name, type and flags to Bus and keeping the speaker
 * arrangement.
 */
#include "platform/vst3/AudioBus.h"

namespace Steinberg {
namespace Vst {

AudioBus::AudioBus(std::u16string name, BusType busType, int32 flags, SpeakerArrangement arrangement)
    : Bus(std::move(name), busType, flags), arrangement(arrangement) {}

} // namespace Vst
} // namespace Steinberg
