/*
 * Defines the axis-dependent parts of the two switch types and instantiates both here, matching
 * the header's extern declarations.
 */
#include "platform/gui/CAxisSwitch.h"

#include <cstring>

namespace VSTGUI {

template <SwitchAxis axis>
double CAxisSwitch<axis>::fractionAt(const CPoint& where) const {
    // Gives the position along the axis as a fraction of the view: left 10, width 100 and x 35
    // give 0.25. A zero extent gives 0 instead of dividing.
    if constexpr (axis == SwitchAxis::horizontal)
        return getWidth() > 0 ? (where.x - getViewSize().left) / getWidth() : 0.0;
    else
        return getHeight() > 0 ? (where.y - getViewSize().top) / getHeight() : 0.0;
}

template <SwitchAxis axis>
bool CAxisSwitch<axis>::isTypeOf(IdStringPtr type) const {
    const char* const name = axis == SwitchAxis::horizontal ? "CHorizontalSwitch" : "CVerticalSwitch";
    return (type != nullptr && std::strcmp(type, name) == 0) || CSwitchBase::isTypeOf(type);
}

template class CAxisSwitch<SwitchAxis::horizontal>;
template class CAxisSwitch<SwitchAxis::vertical>;

} // namespace VSTGUI
