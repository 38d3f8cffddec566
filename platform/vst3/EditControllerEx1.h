#pragma once

// EditController with units: adds IUnitInfo over a list of Unit objects.

#include <memory>
#include <vector>

#include "platform/vst3/EditController.h"
#include "platform/vst3/IUnitInfo.h"
#include "platform/vst3/Unit.h"

namespace Steinberg {
namespace Vst {

// An EditController that also answers IUnitInfo, listing the units added
// with addUnit (normally the root unit: addUnit(u"Root", kRootUnitId)).
// There are no program lists: getProgramListCount is 0 and the program
// calls answer kResultFalse. queryInterface adds IUnitInfo to what
// EditController answers. terminate also removes the units.
//
// Threading: main thread.
class EditControllerEx1 : public EditController, public IUnitInfo {
public:
    EditControllerEx1();

    // Takes the unit; returns it, or null (dropping it) for null or an id
    // that is already listed.
    Unit* addUnit(std::unique_ptr<Unit> unit);
    Unit* addUnit(std::u16string_view name, UnitID id, UnitID parentId = kNoParentUnitId,
                  ProgramListID programListId = kNoProgramListId);
    // By id, or null.
    Unit* getUnit(UnitID id) const;
    void removeAllUnits();

    // --- FUnknown (one object, one count) --------------------------------------------
    tresult queryInterface(const TUID interfaceId, void** obj) override;
    uint32 addRef() override { return EditController::addRef(); }
    uint32 release() override { return EditController::release(); }

    tresult terminate() override;

    // --- IUnitInfo -------------------------------------------------------------------
    int32 getUnitCount() override;
    // kInvalidArgument for an index out of range.
    tresult getUnitInfo(int32 unitIndex, UnitInfo& info) override;
    int32 getProgramListCount() override;
    tresult getProgramListInfo(int32 listIndex, ProgramListInfo& info) override;
    tresult getProgramName(ProgramListID listId, int32 programIndex, String128 name) override;
    tresult getProgramInfo(ProgramListID listId, int32 programIndex, CString attributeId,
                           String128 attributeValue) override;
    tresult hasProgramPitchNames(ProgramListID listId, int32 programIndex) override;
    tresult getProgramPitchName(ProgramListID listId, int32 programIndex, int16 midiPitch,
                                String128 name) override;
    // The unit last selected (kRootUnitId at first).
    UnitID getSelectedUnit() override;
    // kResultTrue for a listed unit, kInvalidArgument otherwise.
    tresult selectUnit(UnitID unitId) override;
    // kResultFalse: buses are not mapped to units.
    tresult getUnitByBus(MediaType type, BusDirection dir, int32 busIndex, int32 channel,
                         UnitID& unitId) override;
    tresult setUnitProgramData(int32 listOrUnitId, int32 programIndex, IBStream* data) override;

protected:
    ~EditControllerEx1() override;

private:
    std::vector<std::unique_ptr<Unit>> units;
    UnitID selectedUnit = kRootUnitId;
};

} // namespace Vst
} // namespace Steinberg
