#pragma once

#include <string>
#include <utility>

#include "platform/vst3/IComponent.h"

namespace Steinberg {
namespace Vst {

// One bus of a component (audio or event). Owned by its BusList; the media
// type and direction belong to the list. A bus starts inactive: hosts switch
// buses on with IComponent::activateBus. Main thread.
class Bus {
public:
    Bus(std::u16string name, BusType busType, int32 flags);
    virtual ~Bus();
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    const std::u16string& getName() const { return name; }
    void setName(std::u16string newName) { name = std::move(newName); }
    BusType getBusType() const { return busType; }
    // BusInfo::BusFlags.
    int32 getFlags() const { return flags; }
    bool isActive() const { return active; }
    void setActive(bool state) { active = state; }

    virtual int32 getChannelCount() const = 0;

    // Fills channelCount, name (cut to 127 units), busType and flags; the
    // list fills mediaType and direction.
    virtual void getInfo(BusInfo& info) const;

private:
    std::u16string name;
    BusType busType;
    int32 flags;
    bool active = false;
};

} // namespace Vst
} // namespace Steinberg
