#pragma once

#include "platform/gui/CControl.h"
#include "platform/gui/IMultiBitmapControl.h"

namespace VSTGUI {

// A knob drawn from a vertical strip of frames, the frame chosen by the
// value. Dragging up or right raises the value (200 pixels over the whole
// range; 2000 with Shift), the arrow keys step it by a hundredth of the
// range, the wheel by the wheel increment (0.1 of a 0..1 range by default);
// the default-value click resets it.
class CAnimKnob : public CControl, public IMultiBitmapControl {
public:
    // Frame height = the view's height; frame count = bitmap height / frame height.
    CAnimKnob(const CRect& size, CControlListener* listener, int32 tag, CBitmap* background,
              const CPoint& offset = CPoint(0, 0));
    CAnimKnob(const CRect& size, CControlListener* listener, int32 tag, int32 subPixmaps, CCoord heightOfOneImage,
              CBitmap* background, const CPoint& offset = CPoint(0, 0));
    CAnimKnob(const CAnimKnob& other);

    // The frame the current value shows.
    int32 getFrameIndex() const;

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const CButtonState& buttons) override;
    int32 onKeyDown(VstKeyCode& keyCode) override;
    bool sizeToFit() override;
    void setNumSubPixmaps(int32 count) override;

    bool isTypeOf(IdStringPtr type) const override;
    CBaseObject* newCopy() const override { return new CAnimKnob(*this); }

protected:
    ~CAnimKnob() override;

private:
    CPoint offset;
    CPoint startPoint;
    float startValue = 0;
};

} // namespace VSTGUI
