/*
 * Overrides each input handler of the animation knob to do nothing, so the knob only draws the
 * value it is given.
 */
#include "plugin/controller/QELVUMeter.h"

using namespace VSTGUI;

QELVUMeter::QELVUMeter(const CRect& size, CControlListener* listener, int32 tag, CBitmap* background,
                       const CPoint& offset)
    : CAnimKnob(size, listener, tag, background, offset) {
    // No wheel step: the wheel is left unhandled like every other input.
    setWheelInc(0);
}

QELVUMeter::~QELVUMeter() = default;

// Asks for no moved or up events, so a press never starts a drag.
CMouseEventResult QELVUMeter::onMouseDown(CPoint&, const CButtonState&) {
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

CMouseEventResult QELVUMeter::onMouseUp(CPoint&, const CButtonState&) { return kMouseEventHandled; }

CMouseEventResult QELVUMeter::onMouseMoved(CPoint&, const CButtonState&) { return kMouseEventHandled; }

int32 QELVUMeter::onKeyDown(VstKeyCode&) { return -1; }
