/*
 * Stores a bus's name, type and flags, and copies them with the subclass's channel count into a
 * host BusInfo.
 */
#include "platform/vst3/Bus.h"

#include "platform/vst3/StringConvert.h"

namespace Steinberg {
namespace Vst {

Bus::Bus(std::u16string name, BusType busType, int32 flags)
    : name(std::move(name)), busType(busType), flags(flags) {}

Bus::~Bus() = default;

void Bus::getInfo(BusInfo& info) const {
    info.channelCount = getChannelCount();
    StringConvert::copy(name, info.name);
    info.busType = busType;
    info.flags = static_cast<uint32>(flags);
}

} // namespace Vst
} // namespace Steinberg
