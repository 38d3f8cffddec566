#pragma once

#include <memory>
#include <vector>

#include "platform/vst3/Bus.h"

namespace Steinberg {
namespace Vst {

// The buses of one media type and direction, in host order (index 0 first;
// main buses before auxiliary ones). Owns its buses. Main thread.
class BusList {
public:
    BusList(MediaType mediaType, BusDirection direction);

    MediaType getMediaType() const { return mediaType; }
    BusDirection getDirection() const { return direction; }

    // Appends the bus and returns it (null for a null bus).
    Bus* add(std::unique_ptr<Bus> bus);
    // The bus at index, or null when out of range.
    Bus* at(int32 index) const;
    int32 size() const { return static_cast<int32>(buses.size()); }
    bool empty() const { return buses.empty(); }
    void clear() { buses.clear(); }

    // Fills the host's BusInfo for the bus at index; false when out of range.
    bool getInfo(int32 index, BusInfo& info) const;

private:
    MediaType mediaType;
    BusDirection direction;
    std::vector<std::unique_ptr<Bus>> buses;
};

} // namespace Vst
} // namespace Steinberg
