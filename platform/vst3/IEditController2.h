#pragma once

#include "platform/vst3/FUnknown.h"
#include "platform/vst3/VstTypes.h"

namespace Steinberg {
namespace Vst {

// Optional on an edit controller.
class IEditController2 : public FUnknown {
public:
    using BaseInterface = FUnknown;

    // Slot 3. How knobs follow the mouse (KnobModes).
    virtual tresult setKnobMode(KnobMode mode) = 0;
    // Slot 4. onlyCheck: only answer whether help exists.
    virtual tresult openHelp(TBool onlyCheck) = 0;
    // Slot 5.
    virtual tresult openAboutBox(TBool onlyCheck) = 0;

    static constexpr FUID iid{0x7F4EFE59, 0xF3204967, 0xAC27A3AE, 0xAFB63038};
};

} // namespace Vst
} // namespace Steinberg
