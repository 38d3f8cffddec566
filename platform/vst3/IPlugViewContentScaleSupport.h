#pragma once

#include "platform/vst3/FUnknown.h"

namespace Steinberg {

// Optional on a plug view: the host's UI scale factor (1.0 = 100 %).
class IPlugViewContentScaleSupport : public FUnknown {
public:
    using BaseInterface = FUnknown;
    using ScaleFactor = float;

    // Slot 3.
    virtual tresult setContentScaleFactor(ScaleFactor factor) = 0;

    static constexpr FUID iid{0x65ED9690, 0x8AC44525, 0x8AADEF7A, 0x72EA703F};
};

} // namespace Steinberg
