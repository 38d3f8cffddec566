#pragma once

#include "platform/vst3/Bus.h"
#include "platform/vst3/SpeakerArrangement.h"

namespace Steinberg {
namespace Vst {

// An audio bus: its channels are the speakers of its arrangement.
class AudioBus : public Bus {
public:
    AudioBus(std::u16string name, BusType busType, int32 flags, SpeakerArrangement arrangement);

    SpeakerArrangement getArrangement() const { return arrangement; }
    void setArrangement(SpeakerArrangement newArrangement) { arrangement = newArrangement; }

    // The number of speakers in the arrangement.
    int32 getChannelCount() const override { return SpeakerArr::getChannelCount(arrangement); }

private:
    SpeakerArrangement arrangement;
};

} // namespace Vst
} // namespace Steinberg
