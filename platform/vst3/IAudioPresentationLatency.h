#pragma once

#include "platform/vst3/FUnknown.h"
#include "platform/vst3/VstTypes.h"

namespace Steinberg {
namespace Vst {

// Optional on a processor: the host tells the latency to the audio interface.
class IAudioPresentationLatency : public FUnknown {
public:
    using BaseInterface = FUnknown;

    // Slot 3.
    virtual tresult setAudioPresentationLatencySamples(BusDirection dir, int32 busIndex,
                                                       uint32 latencyInSamples) = 0;

    static constexpr FUID iid{0x309ECE78, 0xEB7D4FAE, 0x8B2225D9, 0x09FD08B6};
};

} // namespace Vst
} // namespace Steinberg
