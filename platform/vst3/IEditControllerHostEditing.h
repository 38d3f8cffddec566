#pragma once

#include "platform/vst3/FUnknown.h"
#include "platform/vst3/VstTypes.h"

namespace Steinberg {
namespace Vst {

// Optional on an edit controller: the host edits a parameter itself.
class IEditControllerHostEditing : public FUnknown {
public:
    using BaseInterface = FUnknown;

    // Slot 3.
    virtual tresult beginEditFromHost(ParamID paramID) = 0;
    // Slot 4.
    virtual tresult endEditFromHost(ParamID paramID) = 0;

    static constexpr FUID iid{0xC1271208, 0x70594098, 0xB9DD34B3, 0x6BB0195E};
};

} // namespace Vst
} // namespace Steinberg
