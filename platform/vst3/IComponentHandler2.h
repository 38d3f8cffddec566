#pragma once

#include "platform/vst3/FUnknown.h"

namespace Steinberg {
namespace Vst {

// Optional on the host's component handler.
class IComponentHandler2 : public FUnknown {
public:
    using BaseInterface = FUnknown;

    // Slot 3.
    virtual tresult setDirty(TBool state) = 0;
    // Slot 4.
    virtual tresult requestOpenEditor(FIDString name) = 0;
    // Slot 5.
    virtual tresult startGroupEdit() = 0;
    // Slot 6.
    virtual tresult finishGroupEdit() = 0;

    static constexpr FUID iid{0xF040B4B3, 0xA36045EC, 0xABCDC045, 0xB4D5A2CC};
};

} // namespace Vst
} // namespace Steinberg
