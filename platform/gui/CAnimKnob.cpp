/*
 * Implements the strip knob: the value picks a frame of the background bitmap. Drags, arrow keys
 * and the default-value click change the value; a drag runs between beginEdit and endEdit.
 */
#include "platform/gui/CAnimKnob.h"

#include <cstring>

#include "platform/gui/CBitmap.h"

namespace VSTGUI {

namespace {

constexpr CCoord kPixelsPerRange = 200;
constexpr CCoord kFinePixelsPerRange = 2000;

} // namespace

CAnimKnob::CAnimKnob(const CRect& size, CControlListener* listener, int32 tag, CBitmap* background,
                     const CPoint& offset)
    : CControl(size, listener, tag, background), offset(offset) {
    takeFramesFrom(background, size.getHeight());
    setWheelInc(0.1f);
}

CAnimKnob::CAnimKnob(const CRect& size, CControlListener* listener, int32 tag, int32 subPixmaps,
                     CCoord heightOfOneImage, CBitmap* background, const CPoint& offset)
    : CControl(size, listener, tag, background), offset(offset) {
    // This form takes the frame count and frame height as given instead of deriving them from the
    // bitmap.
    this->heightOfOneImage = heightOfOneImage;
    this->subPixmaps = subPixmaps;
    setWheelInc(0.1f);
}

CAnimKnob::CAnimKnob(const CAnimKnob& other) : CControl(other), IMultiBitmapControl(other), offset(other.offset) {}

CAnimKnob::~CAnimKnob() = default;

int32 CAnimKnob::getFrameIndex() const { return frameIndexFor(getValueNormalized()); }

void CAnimKnob::draw(CDrawContext* context) {
    if (CBitmap* bitmap = getBackground())
        bitmap->draw(context, getViewSize(), CPoint(0, getFrameIndex() * heightOfOneImage));
    setDirty(false);
}

CMouseEventResult CAnimKnob::onMouseDown(CPoint& where, const CButtonState& buttons) {
    if (!buttons.isLeftButton())
        return kMouseEventNotHandled;
    // A default-value click is finished here, so no moved or up events follow.
    if (checkDefaultValue(buttons))
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    // The press point and value are kept so each move measures from the press, not from the
    // previous move.
    startPoint = where;
    startValue = getValue();
    beginEdit();
    return kMouseEventHandled;
}

CMouseEventResult CAnimKnob::onMouseMoved(CPoint& where, const CButtonState& buttons) {
    if (!isEditing())
        return kMouseEventHandled;
    const CCoord pixels = (buttons & kShift) != 0 ? kFinePixelsPerRange : kPixelsPerRange;
    // Up and right both count as positive. 30 pixels up plus 20 right is 50, a quarter of 200, so
    // without Shift a 0..1 knob at 0.2 goes to 0.45.
    const CCoord distance = (startPoint.y - where.y) + (where.x - startPoint.x);
    setValue(startValue + static_cast<float>(distance / pixels) * getRange());
    valueChangedIfDirty();
    return kMouseEventHandled;
}

CMouseEventResult CAnimKnob::onMouseUp(CPoint&, const CButtonState&) {
    endEdit();
    return kMouseEventHandled;
}

int32 CAnimKnob::onKeyDown(VstKeyCode& keyCode) {
    // The step is a hundredth of the range, a thousandth with Shift. Down and left make it
    // negative, and other keys are not handled (-1).
    float step = getRange() / 100;
    if ((keyCode.modifier & MODIFIER_SHIFT) != 0)
        step /= 10;
    if (keyCode.virt == VKEY_DOWN || keyCode.virt == VKEY_LEFT)
        step = -step;
    else if (keyCode.virt != VKEY_UP && keyCode.virt != VKEY_RIGHT)
        return -1;
    const float before = getValue();
    setValue(before + step);
    // When setValue leaves the value as it was, the key is reported unhandled and no edit is sent.
    if (getValue() == before)
        return -1;
    valueChangedAsOneEdit();
    return 1;
}

bool CAnimKnob::sizeToFit() { return sizeToFitStrip(this, getBackground()); }

void CAnimKnob::setNumSubPixmaps(int32 count) {
    IMultiBitmapControl::setNumSubPixmaps(count);
    invalid();
}

bool CAnimKnob::isTypeOf(IdStringPtr type) const {
    // Also answers to CKnob, so checks for that name accept this knob.
    return (type != nullptr && (std::strcmp(type, "CAnimKnob") == 0 || std::strcmp(type, "CKnob") == 0)) ||
           CControl::isTypeOf(type);
}

} // namespace VSTGUI
