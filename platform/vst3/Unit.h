#pragma once

#include <string_view>

#include "platform/vst3/IUnitInfo.h"

namespace Steinberg {
namespace Vst {

// One unit (parameter group) of an edit controller, as IUnitInfo lists it.
// Main thread.
class Unit {
public:
    explicit Unit(const UnitInfo& info);
    // name: UTF-16, cut to 127 units.
    Unit(std::u16string_view name, UnitID id, UnitID parentId = kNoParentUnitId,
         ProgramListID programListId = kNoProgramListId);
    virtual ~Unit();

    const UnitInfo& getInfo() const { return info; }
    UnitID getID() const { return info.id; }

private:
    UnitInfo info;
};

} // namespace Vst
} // namespace Steinberg
