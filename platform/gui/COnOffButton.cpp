/*
 * Implements a two-state image button. draw picks one half of the background strip from isOn.
 * Every input path ends in toggle: a press, a release inside the view, or Return or Space. toggle
 * flips the value between min and max and reports it as one edit. The kPostListenerUpdate style
 * bit moves the mouse toggle from onMouseDown to onMouseUp. Without that bit, the press toggles
 * and asks for no further move or up events.
 */
#include "platform/gui/COnOffButton.h"

#include <cstring>

#include "platform/gui/CBitmap.h"

namespace VSTGUI {

COnOffButton::COnOffButton(const CRect& size, CControlListener* listener, int32 tag, CBitmap* background,
                           int32 style)
    : CControl(size, listener, tag, background), style(style) {}

COnOffButton::COnOffButton(const COnOffButton& other) : CControl(other), style(other.style) {}

COnOffButton::~COnOffButton() = default;

void COnOffButton::draw(CDrawContext* context) {
    if (CBitmap* bitmap = getBackground())
        bitmap->draw(context, getViewSize(), CPoint(0, isOn() ? getHeight() : 0));
    setDirty(false);
}

void COnOffButton::toggle() {
    // Any value other than the maximum counts as off, so a value between min and max toggles to
    // max.
    setValue(isOn() ? getMin() : getMax());
    valueChangedAsOneEdit();
}

CMouseEventResult COnOffButton::onMouseDown(CPoint&, const CButtonState& buttons) {
    if (!buttons.isLeftButton())
        return kMouseEventNotHandled;
    // With post-update style the press is only claimed, so the up event that toggles still
    // arrives.
    if ((style & kPostListenerUpdate) != 0)
        return kMouseEventHandled;
    // The listener may take this button out of the window; keep it for the rest of the call.
    SharedPointer<COnOffButton> guard(this);
    toggle();
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

CMouseEventResult COnOffButton::onMouseMoved(CPoint&, const CButtonState&) { return kMouseEventHandled; }

CMouseEventResult COnOffButton::onMouseUp(CPoint& where, const CButtonState&) {
    // Only a release inside the view toggles, so dragging out before releasing cancels the click.
    if ((style & kPostListenerUpdate) != 0 && getViewSize().pointInside(where)) {
        SharedPointer<COnOffButton> guard(this);
        toggle();
    }
    return kMouseEventHandled;
}

int32 COnOffButton::onKeyDown(VstKeyCode& keyCode) {
    // A modifier or any other key returns -1 and leaves the key unhandled; 1 marks it consumed.
    if (keyCode.modifier != 0 || (keyCode.virt != VKEY_RETURN && keyCode.virt != VKEY_SPACE))
        return -1;
    SharedPointer<COnOffButton> guard(this);
    toggle();
    return 1;
}

bool COnOffButton::sizeToFit() {
    CBitmap* bitmap = getBackground();
    if (bitmap == nullptr)
        return false;
    CRect rect = getViewSize();
    rect.setWidth(bitmap->getWidth());
    // The image holds both states stacked, so one state is half its height; for example, a 40x60
    // bitmap gives a 40x30 view.
    rect.setHeight(bitmap->getHeight() / 2);
    setViewSize(rect);
    setMouseableArea(rect);
    return true;
}

bool COnOffButton::isTypeOf(IdStringPtr type) const {
    return (type != nullptr && std::strcmp(type, "COnOffButton") == 0) || CControl::isTypeOf(type);
}

} // namespace VSTGUI
