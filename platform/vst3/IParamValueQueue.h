#pragma once

#include "platform/vst3/FUnknown.h"
#include "platform/vst3/VstTypes.h"

namespace Steinberg {
namespace Vst {

// The changes of one parameter within one block: points (sample offset,
// normalised value) in increasing offset order. Audio thread.
// ParameterValueQueue.h is an implementation for hosts and tests.
class IParamValueQueue : public FUnknown {
public:
    using BaseInterface = FUnknown;

    // Slot 3.
    virtual ParamID getParameterId() = 0;
    // Slot 4.
    virtual int32 getPointCount() = 0;
    // Slot 5. kResultTrue when the point exists (index 0 .. count-1).
    virtual tresult getPoint(int32 index, int32& sampleOffset, ParamValue& value) = 0;
    // Slot 6. Adds a point (output queues); its index is written to `index`.
    virtual tresult addPoint(int32 sampleOffset, ParamValue value, int32& index) = 0;

    static constexpr FUID iid{0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA};
};

} // namespace Vst
} // namespace Steinberg
