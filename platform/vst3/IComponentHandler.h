#pragma once

#include "platform/vst3/FUnknown.h"
#include "platform/vst3/VstTypes.h"

namespace Steinberg {
namespace Vst {

// The host's receiver of the controller's edits (main thread). A user edit
// is beginEdit, one or more performEdit, endEdit.
class IComponentHandler : public FUnknown {
public:
    using BaseInterface = FUnknown;

    // Slot 3.
    virtual tresult beginEdit(ParamID id) = 0;
    // Slot 4. The host forwards the value to the processor.
    virtual tresult performEdit(ParamID id, ParamValue valueNormalized) = 0;
    // Slot 5.
    virtual tresult endEdit(ParamID id) = 0;
    // Slot 6. RestartFlags, e.g. kLatencyChanged to have the latency re-read.
    virtual tresult restartComponent(int32 flags) = 0;

    static constexpr FUID iid{0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6};
};

} // namespace Vst
} // namespace Steinberg
