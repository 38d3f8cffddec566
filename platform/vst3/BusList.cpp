/*
 * Keeps the owned buses of one media type and direction in a vector, hands out raw pointers by
 * index, and fills host BusInfo records.
 */
#include "platform/vst3/BusList.h"

namespace Steinberg {
namespace Vst {

BusList::BusList(MediaType mediaType, BusDirection direction) : mediaType(mediaType), direction(direction) {}

Bus* BusList::add(std::unique_ptr<Bus> bus) {
    if (!bus)
        return nullptr;
    buses.push_back(std::move(bus));
    return buses.back().get();
}

Bus* BusList::at(int32 index) const {
    if (index < 0 || index >= size())
        return nullptr;
    return buses[static_cast<std::size_t>(index)].get();
}

bool BusList::getInfo(int32 index, BusInfo& info) const {
    const Bus* bus = at(index);
    if (bus == nullptr)
        return false;
    // Reset first so that fields the bus does not set come out zero rather than left over from the
    // caller's earlier use.
    info = BusInfo{};
    info.mediaType = mediaType;
    info.direction = direction;
    bus->getInfo(info);
    return true;
}

} // namespace Vst
} // namespace Steinberg
