#pragma once

#include "platform/gui/CControl.h"
#include "platform/gui/IMultiBitmapControl.h"

namespace VSTGUI {

// A switch of several positions drawn from a vertical strip of frames (one
// per position). A press or drag picks the position under the mouse; the
// default-value click resets it.
class CSwitchBase : public CControl, public IMultiBitmapControl {
public:
    // Frame height = the view's height; frame and position count = bitmap height / frame height.
    CSwitchBase(const CRect& size, CControlListener* listener, int32 tag, CBitmap* background, const CPoint& offset);
    CSwitchBase(const CRect& size, CControlListener* listener, int32 tag, int32 subPixmaps, CCoord heightOfOneImage,
                int32 iMaxPositions, CBitmap* background, const CPoint& offset);
    CSwitchBase(const CSwitchBase& other);

    int32 getNumPositions() const { return positions; }
    // The frame the current value shows.
    int32 getFrameIndex() const;

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const CButtonState& buttons) override;
    bool sizeToFit() override;
    void setNumSubPixmaps(int32 count) override;

    bool isTypeOf(IdStringPtr type) const override;

protected:
    ~CSwitchBase() override;
    // Where along the switch (0 at the first position's edge, 1 at the last's) the point lies.
    virtual double fractionAt(const CPoint& where) const = 0;

private:
    void takePosition(const CPoint& where);

    CPoint offset;
    int32 positions;
};

} // namespace VSTGUI
