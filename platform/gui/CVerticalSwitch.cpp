/*
 * Maps a point to its fraction down the switch's height (0 when the height is not positive) and
 * adds the CVerticalSwitch type name.
 */
#include "platform/gui/CVerticalSwitch.h"

#include <cstring>

namespace VSTGUI {

double CVerticalSwitch::fractionAt(const CPoint& where) const {
    return getHeight() > 0 ? (where.y - getViewSize().top) / getHeight() : 0.0;
}

bool CVerticalSwitch::isTypeOf(IdStringPtr type) const {
    return (type != nullptr && std::strcmp(type, "CVerticalSwitch") == 0) || CSwitchBase::isTypeOf(type);
}

} // namespace VSTGUI
