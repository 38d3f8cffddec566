/*
 * Implements the stepped switch: the value picks which strip frame is drawn, a left-button drag
 * turns vertical plus horizontal travel into whole steps from the value at mouse-down, and the
 * arrow keys move one frame index at a time. onMouseDown fixes the start point, start value, value
 * step and pixels per step that onMouseMoved then uses, so moves only act between beginEdit and
 * endEdit.
 */
#include "plugin/controller/QELRotaryAnimSwitch.h"

#include <cmath>
#include <cstring>

#include "platform/gui/CBitmap.h"

using namespace VSTGUI;

QELRotaryAnimSwitch::QELRotaryAnimSwitch(const CRect& size, CControlListener* listener, int32 tag,
                                         CBitmap* background, const CPoint& offset)
    : CControl(size, listener, tag, background), offset(offset) {
    takeFramesFrom(background, size.getHeight());
    invalid();
    setDefaultValue(0);
    setWantsFocus(true);
}

QELRotaryAnimSwitch::QELRotaryAnimSwitch(const CRect& size, CControlListener* listener, int32 tag,
                                         int32 subPixmaps, CCoord heightOfOneImage, CBitmap* background,
                                         const CPoint& offset)
    : CControl(size, listener, tag, background), offset(offset) {
    this->subPixmaps = subPixmaps;
    this->heightOfOneImage = heightOfOneImage;
    invalid();
    setDefaultValue(0);
    setWantsFocus(true);
}

QELRotaryAnimSwitch::QELRotaryAnimSwitch(const QELRotaryAnimSwitch& other)
    : CControl(other), IMultiBitmapControl(other), offset(other.offset) {
    setDirty(false);
    invalid();
    setWantsFocus(true);
}

QELRotaryAnimSwitch::~QELRotaryAnimSwitch() = default;

bool QELRotaryAnimSwitch::hasSteps() const { return subPixmaps >= 2 && heightOfOneImage > 0; }

int32 QELRotaryAnimSwitch::getFrameIndex() const {
    const float range = getMax() - getMin();
    // A zero range would divide by zero, so it shows frame 0.
    return range == 0 ? 0 : frameIndexFor((getValue() - getMin()) / range);
}

CBitmap* QELRotaryAnimSwitch::currentBitmap() const {
    // While the mouse is disabled, the disabled strip, when set, replaces the normal one.
    if (getDisabledBackground() != nullptr && !getMouseEnabled())
        return getDisabledBackground();
    return getBackground();
}

void QELRotaryAnimSwitch::draw(CDrawContext* context) {
    if (CBitmap* bitmap = currentBitmap())
        bitmap->draw(context, getViewSize(), CPoint(0, getFrameIndex() * heightOfOneImage), 1.f);
    setDirty(false);
}

CMouseEventResult QELRotaryAnimSwitch::onMouseDown(CPoint& where, const CButtonState& buttons) {
    if (!buttons.isLeftButton() || !hasSteps())
        return kMouseEventNotHandled;
    startPoint = where;
    startValue = getValue();
    // With 5 frames over 0..1 and 40-pixel frames, one step is 0.25 of value and 10 pixels of
    // travel.
    valueStep = (getMax() - getMin()) / static_cast<float>(subPixmaps - 1);
    lastPoint = where;
    pixelsPerStep = heightOfOneImage / static_cast<double>(subPixmaps - 1);
    beginEdit();
    // A default-value click resets the value and ends the gesture at once.
    if (checkDefaultValue(buttons)) {
        endEdit();
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }
    // where equals lastPoint here, so this only returns handled, which keeps the moves and the
    // release coming.
    return onMouseMoved(where, buttons);
}

CMouseEventResult QELRotaryAnimSwitch::onMouseMoved(CPoint& where, const CButtonState&) {
    if (!isEditing())
        return kMouseEventHandled;
    if (where.x == lastPoint.x && where.y == lastPoint.y)
        return kMouseEventHandled;
    lastPoint = where;
    // Up and right count as positive: from (0, 0) to (3, -12) gives d = 15, so 1.5 steps at 10
    // pixels, truncated to 1.
    const double d = (startPoint.y - where.y) + (where.x - startPoint.x);
    // Far beyond the range the step count no longer matters; keep it an int32.
    const double steps = std::fmax(-1e9, std::fmin(1e9, d / pixelsPerStep));
    value = static_cast<float>(static_cast<int32>(steps)) * valueStep + startValue;
    // Clamps the result to the control's range.
    bounceValue();
    valueChangedIfDirty();
    return kMouseEventHandled;
}

CMouseEventResult QELRotaryAnimSwitch::onMouseUp(CPoint&, const CButtonState&) {
    endEdit();
    return kMouseEventHandled;
}

int32 QELRotaryAnimSwitch::onKeyDown(VstKeyCode& keyCode) {
    if (keyCode.modifier != 0 || !hasSteps())
        return -1;
    const int32 n = subPixmaps;
    const int32 i = getFrameIndex();
    const float before = getValue();
    const bool down = keyCode.virt == VKEY_DOWN || keyCode.virt == VKEY_LEFT;
    const bool up = keyCode.virt == VKEY_UP || keyCode.virt == VKEY_RIGHT;
    // Only an arrow with an index left in its direction moves; with 5 frames at index 2, up gives
    // 3 and the value min + 0.75 of the range.
    int32 target = 0;
    if (down && i > 0)
        target = i - 1;
    else if (up && i < n - 1)
        target = i + 1;
    else
        return -1;
    value = getMin() + (static_cast<float>(target) / static_cast<float>(n - 1)) * (getMax() - getMin());
    // A value already at the target sends no edit and leaves the key unhandled.
    if (value == before)
        return -1;
    valueChangedAsOneEdit();
    return 1;
}

bool QELRotaryAnimSwitch::sizeToFit() { return sizeToFitStrip(this, currentBitmap()); }

void QELRotaryAnimSwitch::setNumSubPixmaps(int32 count) {
    IMultiBitmapControl::setNumSubPixmaps(count);
    invalid();
}

bool QELRotaryAnimSwitch::isTypeOf(IdStringPtr type) const {
    return (type != nullptr && std::strcmp(type, "QELRotaryAnimSwitch") == 0) || CControl::isTypeOf(type);
}
