/*
 * Implements the multi-position strip switch. A press starts an edit, each press or drag maps the
 * mouse through the subclass's fractionAt to a position index and a value, and the release ends
 * the edit. draw shows the frame for the normalized value, offset by the strip's frame height. The
 * bitmap constructor uses the derived frame count as the position count; the other constructor
 * takes both counts explicitly.
 */
#include "platform/gui/CSwitchBase.h"

#include <cmath>
#include <cstring>

#include "platform/gui/CBitmap.h"

namespace VSTGUI {

CSwitchBase::CSwitchBase(const CRect& size, CControlListener* listener, int32 tag, CBitmap* background,
                         const CPoint& offset)
    : CControl(size, listener, tag, background), offset(offset) {
    takeFramesFrom(background, size.getHeight());
    // positions copies subPixmaps, so it must follow the takeFramesFrom call.
    positions = subPixmaps;
}

CSwitchBase::CSwitchBase(const CRect& size, CControlListener* listener, int32 tag, int32 subPixmaps,
                         CCoord heightOfOneImage, int32 iMaxPositions, CBitmap* background, const CPoint& offset)
    : CControl(size, listener, tag, background), offset(offset), positions(iMaxPositions) {
    this->subPixmaps = subPixmaps;
    this->heightOfOneImage = heightOfOneImage;
}

CSwitchBase::CSwitchBase(const CSwitchBase& other)
    : CControl(other), IMultiBitmapControl(other), offset(other.offset), positions(other.positions) {}

CSwitchBase::~CSwitchBase() = default;

int32 CSwitchBase::getFrameIndex() const { return frameIndexFor(getValueNormalized()); }

void CSwitchBase::draw(CDrawContext* context) {
    if (CBitmap* bitmap = getBackground())
        bitmap->draw(context, getViewSize(), CPoint(0, getFrameIndex() * heightOfOneImage));
    setDirty(false);
}

void CSwitchBase::takePosition(const CPoint& where) {
    // With fewer than two positions the value step below would divide by positions - 1 = 0, so
    // such a switch ignores the mouse.
    if (positions < 2)
        return;
    const double fraction = fractionAt(where);
    // Each position owns an equal slice of the fraction; for example, with 4 positions a fraction
    // of 0.6 gives floor(2.4) = 2.
    int32 index = static_cast<int32>(std::floor(fraction * positions));
    // Points beyond the switch clamp to the first or last position. A fraction of exactly 1 would
    // otherwise give index 4 of 4.
    index = index < 0 ? 0 : (index >= positions ? positions - 1 : index);
    // Index 2 of 4 maps to min plus 2/3 of the range, so the first and last positions sit exactly
    // on min and max.
    setValue(getMin() + static_cast<float>(index) / static_cast<float>(positions - 1) * getRange());
    valueChangedIfDirty();
}

CMouseEventResult CSwitchBase::onMouseDown(CPoint& where, const CButtonState& buttons) {
    if (!buttons.isLeftButton())
        return kMouseEventNotHandled;
    // A default-value click resets the value without starting a drag, so no move or up events are
    // requested.
    if (checkDefaultValue(buttons))
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    beginEdit();
    takePosition(where);
    return kMouseEventHandled;
}

CMouseEventResult CSwitchBase::onMouseMoved(CPoint& where, const CButtonState&) {
    // Moves outside an edit, such as after a default-value click, leave the value alone.
    if (isEditing())
        takePosition(where);
    return kMouseEventHandled;
}

CMouseEventResult CSwitchBase::onMouseUp(CPoint&, const CButtonState&) {
    endEdit();
    return kMouseEventHandled;
}

bool CSwitchBase::sizeToFit() { return sizeToFitStrip(this, getBackground()); }

void CSwitchBase::setNumSubPixmaps(int32 count) {
    IMultiBitmapControl::setNumSubPixmaps(count);
    invalid();
}

bool CSwitchBase::isTypeOf(IdStringPtr type) const {
    return (type != nullptr && std::strcmp(type, "CSwitchBase") == 0) || CControl::isTypeOf(type);
}

} // namespace VSTGUI
