/*
 * Keeps an owned list of units and answers the IUnitInfo queries over it, in the order the units
 * were added. addUnit refuses null units and duplicate ids. getUnit is a linear search by id, and
 * both addUnit and selectUnit use it. terminate clears the list and resets the selection before
 * the base controller terminates. Every program-list call answers zero or kResultFalse.
 */
#include "platform/vst3/EditControllerEx1.h"

namespace Steinberg {
namespace Vst {

EditControllerEx1::EditControllerEx1() = default;

EditControllerEx1::~EditControllerEx1() = default;

Unit* EditControllerEx1::addUnit(std::unique_ptr<Unit> unit) {
    // A second unit with the same id could never be found, since getUnit stops at the first match,
    // so it is refused. The rejected unique_ptr is destroyed when this function returns.
    if (!unit || getUnit(unit->getID()) != nullptr)
        return nullptr;
    units.push_back(std::move(unit));
    // The pointer stays valid until removeAllUnits: the vector moves only the unique_ptrs when it
    // grows, never the units.
    return units.back().get();
}

Unit* EditControllerEx1::addUnit(std::u16string_view name, UnitID id, UnitID parentId,
                                 ProgramListID programListId) {
    return addUnit(std::make_unique<Unit>(name, id, parentId, programListId));
}

Unit* EditControllerEx1::getUnit(UnitID id) const {
    // Linear scan in insertion order, so the cost grows with the number of units.
    for (const auto& unit : units)
        if (unit->getID() == id)
            return unit.get();
    return nullptr;
}

void EditControllerEx1::removeAllUnits() {
    units.clear();
    // The selection goes back to its initial value, kRootUnitId, even though no unit with that id
    // is listed any more.
    selectedUnit = kRootUnitId;
}

tresult EditControllerEx1::queryInterface(const TUID interfaceId, void** obj) {
    if (obj == nullptr)
        return kInvalidArgument;
    // The null check above comes first, so neither lookup writes through a null obj. IUnitInfo is
    // tried before anything EditController answers.
    if (queryInterfaceAmong<IUnitInfo>(this, interfaceId, obj))
        return kResultOk;
    return EditController::queryInterface(interfaceId, obj);
}

tresult EditControllerEx1::terminate() {
    // Units are dropped before the base controller terminates.
    removeAllUnits();
    return EditController::terminate();
}

int32 EditControllerEx1::getUnitCount() { return static_cast<int32>(units.size()); }

tresult EditControllerEx1::getUnitInfo(int32 unitIndex, UnitInfo& info) {
    if (unitIndex < 0 || unitIndex >= getUnitCount())
        return kInvalidArgument;
    // The index is insertion order: the second successful addUnit answers to index 1.
    info = units[static_cast<std::size_t>(unitIndex)]->getInfo();
    return kResultOk;
}

int32 EditControllerEx1::getProgramListCount() { return 0; }

tresult EditControllerEx1::getProgramListInfo(int32, ProgramListInfo&) { return kResultFalse; }

tresult EditControllerEx1::getProgramName(ProgramListID, int32, String128) { return kResultFalse; }

tresult EditControllerEx1::getProgramInfo(ProgramListID, int32, CString, String128) { return kResultFalse; }

tresult EditControllerEx1::hasProgramPitchNames(ProgramListID, int32) { return kResultFalse; }

tresult EditControllerEx1::getProgramPitchName(ProgramListID, int32, int16, String128) { return kResultFalse; }

UnitID EditControllerEx1::getSelectedUnit() { return selectedUnit; }

tresult EditControllerEx1::selectUnit(UnitID unitId) {
    if (getUnit(unitId) == nullptr)
        return kInvalidArgument;
    selectedUnit = unitId;
    // kResultTrue has the same value as kResultOk.
    return kResultTrue;
}

tresult EditControllerEx1::getUnitByBus(MediaType, BusDirection, int32, int32, UnitID&) { return kResultFalse; }

tresult EditControllerEx1::setUnitProgramData(int32, int32, IBStream*) { return kResultFalse; }

} // namespace Vst
} // namespace Steinberg
