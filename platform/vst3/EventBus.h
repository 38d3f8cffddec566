#pragma once

#include "platform/vst3/Bus.h"

namespace Steinberg {
namespace Vst {

// An event (note/MIDI) bus with a number of channels.
class EventBus : public Bus {
public:
    EventBus(std::u16string name, BusType busType, int32 flags, int32 channelCount);

    int32 getChannelCount() const override { return channelCount; }

private:
    int32 channelCount;
};

} // namespace Vst
} // namespace Steinberg
