/*
 * Builds a Unit's UnitInfo either from a given struct, with its name's last unit forced to NUL, or
 * from separate parts, with the name cut to 127 units.
 */
#include "platform/vst3/Unit.h"

#include "platform/vst3/StringConvert.h"

namespace Steinberg {
namespace Vst {

Unit::Unit(const UnitInfo& info) : info(info) { this->info.name[127] = 0; }

Unit::Unit(std::u16string_view name, UnitID id, UnitID parentId, ProgramListID programListId) : info{} {
    info.id = id;
    info.parentUnitId = parentId;
    StringConvert::copy(name, info.name);
    info.programListId = programListId;
}

Unit::~Unit() = default;

} // namespace Vst
} // namespace Steinberg
