/*
 * Maps a point to its fraction along the switch's width for a left-to-right switch.
 */
#include "platform/gui/CHorizontalSwitch.h"

#include <cstring>

namespace VSTGUI {

double CHorizontalSwitch::fractionAt(const CPoint& where) const {
    // The fraction is measured from the left edge, e.g. left 10, width 100, x 60 gives 0.5; a zero
    // width gives 0, and points outside the view give values outside [0, 1].
    return getWidth() > 0 ? (where.x - getViewSize().left) / getWidth() : 0.0;
}

bool CHorizontalSwitch::isTypeOf(IdStringPtr type) const {
    return (type != nullptr && std::strcmp(type, "CHorizontalSwitch") == 0) || CSwitchBase::isTypeOf(type);
}

} // namespace VSTGUI
