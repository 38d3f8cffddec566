/*
 * Implements the drawn title button. draw fills and frames the view and centres the title, using
 * the highlighted colours when the value is above the middle of the range. Mouse and key handling
 * runs between beginEdit and endEdit. Every value change goes through change, which redraws and
 * notifies only when the view is dirty after setValue. Kick style follows the mouse between max
 * and min during a press; on-off style flips only on a release inside or on a key.
 */
#include "platform/gui/CTextButton.h"

#include <cstring>

#include "platform/gui/CDrawContext.h"

namespace VSTGUI {

CTextButton::CTextButton(const CRect& size, CControlListener* listener, int32 tag, const char* title, Style style)
    : CControl(size, listener, tag), title(title != nullptr ? title : ""), style(style), font(kNormalFont) {
    setWantsFocus(true);
}

CTextButton::CTextButton(const CTextButton& other)
    : CControl(other), title(other.title), style(other.style), font(other.font), textColor(other.textColor),
      textColorHighlighted(other.textColorHighlighted), fillColor(other.fillColor),
      fillColorHighlighted(other.fillColorHighlighted), frameColor(other.frameColor) {}

CTextButton::~CTextButton() = default;

void CTextButton::setTitle(const std::string& newTitle) {
    title = newTitle;
    setDirty(true);
}

void CTextButton::setFont(CFontRef newFont) {
    // A null font is ignored and the current font stays.
    if (newFont == nullptr)
        return;
    font = newFont;
    setDirty(true);
}

void CTextButton::draw(CDrawContext* context) {
    // Highlighted means above the midpoint; with a range of 0..1, a value of 0.6 highlights and
    // 0.5 does not.
    const bool highlighted = getValue() > getMin() + getRange() / 2;
    context->setFillColor(highlighted ? fillColorHighlighted : fillColor);
    context->setFrameColor(frameColor);
    context->setLineWidth(1);
    context->drawRect(getViewSize(), kDrawFilledAndStroked);
    context->setFont(font.get());
    context->setFontColor(highlighted ? textColorHighlighted : textColor);
    context->drawString(title, getViewSize(), kCenterText);
    setDirty(false);
}

void CTextButton::change(float newValue) {
    setValue(newValue);
    // When setValue leaves the view clean, nothing is redrawn or reported to the listener.
    if (!isDirty())
        return;
    invalid();
    valueChanged();
}

CMouseEventResult CTextButton::onMouseDown(CPoint&, const CButtonState& buttons) {
    if (!buttons.isLeftButton())
        return kMouseEventNotHandled;
    pressedInside = true;
    beginEdit();
    if (style == kKickStyle)
        change(getMax());
    return kMouseEventHandled;
}

CMouseEventResult CTextButton::onMouseMoved(CPoint& where, const CButtonState&) {
    if (!isEditing())
        return kMouseEventHandled;
    // Tracks whether the mouse is still over the button. Kick style drops back to min when the
    // mouse leaves and returns to max when it comes back.
    pressedInside = getViewSize().pointInside(where);
    if (style == kKickStyle)
        change(pressedInside ? getMax() : getMin());
    return kMouseEventHandled;
}

CMouseEventResult CTextButton::onMouseUp(CPoint& where, const CButtonState&) {
    // A release without a prior press is ignored.
    if (!isEditing())
        return kMouseEventHandled;
    // The listener may take this button out of the window; keep it for the rest of the call.
    SharedPointer<CTextButton> guard(this);
    // Kick style always returns to min, even when released outside the view.
    if (style == kKickStyle)
        change(getMin());
    else if (getViewSize().pointInside(where))
        change(getValue() == getMax() ? getMin() : getMax());
    endEdit();
    return kMouseEventHandled;
}

int32 CTextButton::onKeyDown(VstKeyCode& keyCode) {
    if (keyCode.modifier != 0 || (keyCode.virt != VKEY_RETURN && keyCode.virt != VKEY_SPACE))
        return -1;
    SharedPointer<CTextButton> guard(this);
    beginEdit();
    if (style == kKickStyle) {
        // A key acts as a full kick: up to max and back to min inside one edit, so the listener
        // sees both changes.
        change(getMax());
        change(getMin());
    } else {
        change(getValue() == getMax() ? getMin() : getMax());
    }
    endEdit();
    return 1;
}

bool CTextButton::isTypeOf(IdStringPtr type) const {
    return (type != nullptr && std::strcmp(type, "CTextButton") == 0) || CControl::isTypeOf(type);
}

} // namespace VSTGUI
