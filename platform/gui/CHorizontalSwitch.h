#pragma once

#include "platform/gui/CSwitchBase.h"

namespace VSTGUI {

// A switch whose positions lie side by side from left to right.
class CHorizontalSwitch : public CSwitchBase {
public:
    CHorizontalSwitch(const CRect& size, CControlListener* listener, int32 tag, CBitmap* background,
                const CPoint& offset = CPoint(0, 0))
        : CSwitchBase(size, listener, tag, background, offset) {}
    CHorizontalSwitch(const CRect& size, CControlListener* listener, int32 tag, int32 subPixmaps, CCoord heightOfOneImage,
                int32 iMaxPositions, CBitmap* background, const CPoint& offset = CPoint(0, 0))
        : CSwitchBase(size, listener, tag, subPixmaps, heightOfOneImage, iMaxPositions, background, offset) {}

    bool isTypeOf(IdStringPtr type) const override;
    CBaseObject* newCopy() const override { return new CHorizontalSwitch(*this); }

protected:
    ~CHorizontalSwitch() override = default;
    double fractionAt(const CPoint& where) const override;
};

} // namespace VSTGUI
