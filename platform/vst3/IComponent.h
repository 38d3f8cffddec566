#pragma once

// The processor's component interface: buses, activation, state.

#include "platform/vst3/IBStream.h"
#include "platform/vst3/IPluginBase.h"
#include "platform/vst3/VstTypes.h"

namespace Steinberg {
namespace Vst {

// One bus as the host sees it.
struct BusInfo {
    enum BusFlags : uint32 {
        // The host should activate the bus without asking.
        kDefaultActive = 1 << 0,
        kIsControlVoltage = 1 << 1,
    };

    MediaType mediaType;
    BusDirection direction;
    int32 channelCount;
    String128 name;
    BusType busType;
    uint32 flags;
};

// A channel of a bus (getRoutingInfo); channel -1 means all channels.
struct RoutingInfo {
    MediaType mediaType;
    int32 busIndex;
    int32 channel;
};

static_assert(sizeof(BusInfo) == 276 && alignof(BusInfo) == 4);
static_assert(sizeof(RoutingInfo) == 12 && alignof(RoutingInfo) == 4);

// Host calls on the main thread. The same object answers IAudioProcessor and,
// normally, IConnectionPoint through queryInterface.
class IComponent : public IPluginBase {
public:
    using BaseInterface = IPluginBase;

    // Slot 5. Writes the 16-byte class id of the matching edit controller.
    virtual tresult getControllerClassId(TUID classId) = 0;
    // Slot 6. IoModes; before initialize.
    virtual tresult setIoMode(IoMode mode) = 0;
    // Slot 7.
    virtual int32 getBusCount(MediaType type, BusDirection dir) = 0;
    // Slot 8.
    virtual tresult getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) = 0;
    // Slot 9.
    virtual tresult getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) = 0;
    // Slot 10.
    virtual tresult activateBus(MediaType type, BusDirection dir, int32 index, TBool state) = 0;
    // Slot 11. Before processing starts (true) and after it ends (false).
    virtual tresult setActive(TBool state) = 0;
    // Slot 12. Restores the state written by getState.
    virtual tresult setState(IBStream* state) = 0;
    // Slot 13.
    virtual tresult getState(IBStream* state) = 0;

    static constexpr FUID iid{0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802};
};

} // namespace Vst
} // namespace Steinberg
