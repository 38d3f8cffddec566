#pragma once

// Units (parameter groups) and program lists an edit controller publishes.

#include "platform/vst3/IBStream.h"
#include "platform/vst3/VstTypes.h"

namespace Steinberg {
namespace Vst {

struct UnitInfo {
    UnitID id;
    UnitID parentUnitId;            // kNoParentUnitId for the root unit
    String128 name;
    ProgramListID programListId;    // kNoProgramListId when none
};

struct ProgramListInfo {
    ProgramListID id;
    String128 name;
    int32 programCount;
};

static_assert(sizeof(UnitInfo) == 268 && alignof(UnitInfo) == 4);
static_assert(sizeof(ProgramListInfo) == 264 && alignof(ProgramListInfo) == 4);

// Main thread. EditControllerEx1 implements it over its unit list.
class IUnitInfo : public FUnknown {
public:
    using BaseInterface = FUnknown;

    // Slot 3.
    virtual int32 getUnitCount() = 0;
    // Slot 4.
    virtual tresult getUnitInfo(int32 unitIndex, UnitInfo& info) = 0;
    // Slot 5.
    virtual int32 getProgramListCount() = 0;
    // Slot 6.
    virtual tresult getProgramListInfo(int32 listIndex, ProgramListInfo& info) = 0;
    // Slot 7.
    virtual tresult getProgramName(ProgramListID listId, int32 programIndex, String128 name) = 0;
    // Slot 8.
    virtual tresult getProgramInfo(ProgramListID listId, int32 programIndex, CString attributeId,
                                   String128 attributeValue) = 0;
    // Slot 9.
    virtual tresult hasProgramPitchNames(ProgramListID listId, int32 programIndex) = 0;
    // Slot 10.
    virtual tresult getProgramPitchName(ProgramListID listId, int32 programIndex, int16 midiPitch,
                                        String128 name) = 0;
    // Slot 11.
    virtual UnitID getSelectedUnit() = 0;
    // Slot 12.
    virtual tresult selectUnit(UnitID unitId) = 0;
    // Slot 13.
    virtual tresult getUnitByBus(MediaType type, BusDirection dir, int32 busIndex, int32 channel,
                                 UnitID& unitId) = 0;
    // Slot 14.
    virtual tresult setUnitProgramData(int32 listOrUnitId, int32 programIndex, IBStream* data) = 0;

    static constexpr FUID iid{0x3D4BD6B5, 0x913A4FD2, 0xA886E768, 0xA5EB92C1};
};

} // namespace Vst
} // namespace Steinberg
