/*
 * Builds an event bus by handing name, type and flags to Bus and keeping the channel count.
 */
#include "platform/vst3/EventBus.h"

namespace Steinberg {
namespace Vst {

EventBus::EventBus(std::u16string name, BusType busType, int32 flags, int32 channelCount)
    : Bus(std::move(name), busType, flags), channelCount(channelCount) {}

} // namespace Vst
} // namespace Steinberg
