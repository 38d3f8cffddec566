#pragma once

#include "platform/gui/CAnimKnob.h"

// The meter view: an animation knob that shows its value from an image strip
// and refuses every mouse, wheel and key input, so that only the editor sets
// its value.
class QELVUMeter : public VSTGUI::CAnimKnob {
public:
    QELVUMeter(const VSTGUI::CRect& size, VSTGUI::CControlListener* listener, VSTGUI::int32 tag,
               VSTGUI::CBitmap* background, const VSTGUI::CPoint& offset = VSTGUI::CPoint(0, 0));

    VSTGUI::CMouseEventResult onMouseDown(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseUp(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseMoved(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::int32 onKeyDown(VSTGUI::VstKeyCode& keyCode) override;

protected:
    ~QELVUMeter() override;
};
