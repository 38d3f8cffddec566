#pragma once

#include "platform/vst3/FUnknown.h"

namespace Steinberg {
namespace Vst {

// Optional on a processor: which ProcessContext fields it needs (hosts ask
// once, after setupProcessing).
class IProcessContextRequirements : public FUnknown {
public:
    using BaseInterface = FUnknown;

    enum Flags : uint32 {
        kNeedSystemTime = 1 << 0,
        kNeedContinousTimeSamples = 1 << 1,
        kNeedProjectTimeMusic = 1 << 2,
        kNeedBarPositionMusic = 1 << 3,
        kNeedCycleMusic = 1 << 4,
        kNeedSamplesToNextClock = 1 << 5,
        kNeedTempo = 1 << 6,
        kNeedTimeSignature = 1 << 7,
        kNeedChord = 1 << 8,
        kNeedFrameRate = 1 << 9,
        kNeedTransportState = 1 << 10,
    };

    // Slot 3. A mask of Flags.
    virtual uint32 getProcessContextRequirements() = 0;

    static constexpr FUID iid{0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0};
};

} // namespace Vst
} // namespace Steinberg
