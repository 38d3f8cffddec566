/*
 * Implements the value, range, edit-bracketing and dirty-tracking logic of CControl. setValue and
 * the normalized setter only store and bound the value. Telling the listener is a separate step:
 * valueChanged, framed by beginEdit/endEdit. Dirtiness compares the current value with oldValue,
 * which setDirty forces apart or together.
 */
#include "platform/gui/CControl.h"

#include <cmath>
#include <cstring>

namespace VSTGUI {

CControl::CControl(const CRect& size, CControlListener* listener, int32 tag, CBitmap* background)
    : CView(size), listener(listener), tag(tag) {
    if (background != nullptr)
        setBackground(background);
}

CControl::CControl(const CControl& other)
    : CView(other), value(other.value), oldValue(other.oldValue), listener(other.listener), tag(other.tag),
      vmin(other.vmin), vmax(other.vmax), defaultValue(other.defaultValue), wheelInc(other.wheelInc) {}

CControl::~CControl() = default;

void CControl::setValue(float newValue) {
    // A NaN becomes vmin before bounding, so value is never NaN after this call.
    value = std::isnan(newValue) ? vmin : newValue;
    bounceValue();
}

void CControl::setValueNormalized(float normalized) {
    if (std::isnan(normalized))
        normalized = 0;
    // Clamps to [0, 1] before scaling, e.g. vmin -10, vmax 10 and 0.25 give -10 + 0.25 * 20 = -5.
    normalized = std::fmin(1.f, std::fmax(0.f, normalized));
    setValue(vmin + normalized * getRange());
}

float CControl::getValueNormalized() const {
    const float range = getRange();
    // A zero range (vmin == vmax) answers 0 instead of dividing by zero.
    return range == 0 ? 0.f : (value - vmin) / range;
}

void CControl::bounceValue() {
    if (value > vmax)
        value = vmax;
    else if (value < vmin)
        value = vmin;
}

void CControl::valueChanged() {
    if (listener != nullptr)
        listener->valueChanged(this);
}

void CControl::beginEdit() {
    // Post-increment: only the call that raises the count from 0 to 1 reaches the listener.
    if (editCount++ == 0 && listener != nullptr)
        listener->controlBeginEdit(this);
}

void CControl::endEdit() {
    // An unmatched endEdit leaves the count at 0 and tells no one.
    if (editCount == 0)
        return;
    if (--editCount == 0 && listener != nullptr)
        listener->controlEndEdit(this);
}

bool CControl::checkDefaultValue(CButtonState button) {
    if (!button.isLeftButton())
        return false;
    if (button.getModifierState() != kDefaultValueModifier && !button.isDoubleClick())
        return false;
    // When the value is already the default, nothing is sent, yet the press still counts as taken.
    if (getDefaultValue() != getValue()) {
        beginEdit();
        setValue(getDefaultValue());
        valueChanged();
        invalid();
        endEdit();
    }
    return true;
}

bool CControl::onWheel(const CPoint&, const float& distance, const CButtonState&) {
    if (wheelInc == 0 || !getMouseEnabled())
        return false;
    const float before = value;
    setValue(value + distance * wheelInc);
    // At a range limit setValue bounds the value back, so the wheel is handled but the listener
    // hears nothing.
    if (value != before) {
        beginEdit();
        valueChanged();
        invalid();
        endEdit();
    }
    return true;
}

void CControl::valueChangedIfDirty() {
    if (isDirty()) {
        valueChanged();
        invalid();
    }
}

void CControl::valueChangedAsOneEdit() {
    invalid();
    beginEdit();
    valueChanged();
    endEdit();
}

void CControl::setDirty(bool state) {
    CView::setDirty(state);
    if (state)
        oldValue = value != -1.f ? -1.f : 0.f;
    else
        oldValue = value;
}

bool CControl::isDirty() const { return oldValue != value || CView::isDirty(); }

bool CControl::isTypeOf(IdStringPtr type) const {
    return (type != nullptr && std::strcmp(type, "CControl") == 0) || CView::isTypeOf(type);
}

} // namespace VSTGUI
