#pragma once

#include "platform/vst3/FUnknown.h"
#include "platform/vst3/VstTypes.h"

namespace Steinberg {
namespace Vst {

// Optional on the host's component handler: unit and program changes.
class IUnitHandler : public FUnknown {
public:
    using BaseInterface = FUnknown;

    // Slot 3.
    virtual tresult notifyUnitSelection(UnitID unitId) = 0;
    // Slot 4.
    virtual tresult notifyProgramListChange(ProgramListID listId, int32 programIndex) = 0;

    static constexpr FUID iid{0x4B5147F8, 0x4654486B, 0x8DAB30BA, 0x163A3C56};
};

} // namespace Vst
} // namespace Steinberg
