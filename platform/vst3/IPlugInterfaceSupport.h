#pragma once

#include "platform/vst3/FUnknown.h"

namespace Steinberg {
namespace Vst {

// Optional on the host context: which plug-in interfaces the host uses.
class IPlugInterfaceSupport : public FUnknown {
public:
    using BaseInterface = FUnknown;

    // Slot 3. kResultTrue when the host supports the interface.
    virtual tresult isPlugInterfaceSupported(const TUID interfaceId) = 0;

    static constexpr FUID iid{0x4FB58B9E, 0x9EAA4E0F, 0xAB361C1C, 0xCCB56FEA};
};

} // namespace Vst
} // namespace Steinberg
