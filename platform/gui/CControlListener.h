#pragma once

#include "platform/gui/CButtonState.h"

namespace VSTGUI {

class CControl;

// Told of a control's user edits.
class CControlListener {
public:
    // The user changed the control's value.
    virtual void valueChanged(CControl* control) = 0;
    // A click with modifiers; non-zero when the listener took it (the control then ignores it).
    virtual int32 controlModifierClicked(CControl* control, CButtonState button);
    virtual void controlBeginEdit(CControl* control);
    virtual void controlEndEdit(CControl* control);

protected:
    ~CControlListener() = default;
};

} // namespace VSTGUI
