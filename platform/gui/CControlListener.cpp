/*
 * Default listener behaviour: modifier clicks are not taken (0), and edit begin and end are
 * ignored.
 */
#include "platform/gui/CControlListener.h"

namespace VSTGUI {

int32 CControlListener::controlModifierClicked(CControl*, CButtonState) { return 0; }

void CControlListener::controlBeginEdit(CControl*) {}

void CControlListener::controlEndEdit(CControl*) {}

} // namespace VSTGUI
