#pragma once

#include "platform/gui/CControl.h"
#include "platform/gui/IMultiBitmapControl.h"

// A multi-position switch drawn from a vertical image strip, one frame per
// position, the frame chosen by the value. Dragging up or right steps the
// value up (one step per frame height of mouse travel), down or left steps it
// down; the arrow keys step one position; the default-value click resets it
// to its default (0).
//
// A switch with fewer than two frames has no steps: it ignores mouse and key
// input (and draws its only frame, if any).
class QELRotaryAnimSwitch : public VSTGUI::CControl, public VSTGUI::IMultiBitmapControl {
public:
    // Frame height = the view's height; frame count = bitmap height / frame height (0 without an image).
    QELRotaryAnimSwitch(const VSTGUI::CRect& size, VSTGUI::CControlListener* listener, VSTGUI::int32 tag,
                        VSTGUI::CBitmap* background, const VSTGUI::CPoint& offset = VSTGUI::CPoint(0, 0));
    QELRotaryAnimSwitch(const VSTGUI::CRect& size, VSTGUI::CControlListener* listener, VSTGUI::int32 tag,
                        VSTGUI::int32 subPixmaps, VSTGUI::CCoord heightOfOneImage, VSTGUI::CBitmap* background,
                        const VSTGUI::CPoint& offset = VSTGUI::CPoint(0, 0));
    QELRotaryAnimSwitch(const QELRotaryAnimSwitch& other);

    // The frame the current value shows.
    VSTGUI::int32 getFrameIndex() const;
    const VSTGUI::CPoint& getOffset() const { return offset; }

    bool isTypeOf(VSTGUI::IdStringPtr type) const override;
    VSTGUI::CBaseObject* newCopy() const override { return new QELRotaryAnimSwitch(*this); }
    void draw(VSTGUI::CDrawContext* context) override;
    VSTGUI::CMouseEventResult onMouseDown(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseUp(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseMoved(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::int32 onKeyDown(VSTGUI::VstKeyCode& keyCode) override;
    bool sizeToFit() override;
    void setNumSubPixmaps(VSTGUI::int32 count) override;

protected:
    ~QELRotaryAnimSwitch() override;

private:
    bool hasSteps() const;
    VSTGUI::CBitmap* currentBitmap() const;

    VSTGUI::CPoint offset;
    VSTGUI::CPoint startPoint;
    VSTGUI::CPoint lastPoint;
    float startValue = 0;
    float valueStep = 0;
    double pixelsPerStep = 0;
};
