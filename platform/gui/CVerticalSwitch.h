#pragma once

#include "platform/gui/CSwitchBase.h"

namespace VSTGUI {

// A switch whose positions lie side by side from top to bottom.
class CVerticalSwitch : public CSwitchBase {
public:
    CVerticalSwitch(const CRect& size, CControlListener* listener, int32 tag, CBitmap* background,
                const CPoint& offset = CPoint(0, 0))
        : CSwitchBase(size, listener, tag, background, offset) {}
    CVerticalSwitch(const CRect& size, CControlListener* listener, int32 tag, int32 subPixmaps, CCoord heightOfOneImage,
                int32 iMaxPositions, CBitmap* background, const CPoint& offset = CPoint(0, 0))
        : CSwitchBase(size, listener, tag, subPixmaps, heightOfOneImage, iMaxPositions, background, offset) {}

    bool isTypeOf(IdStringPtr type) const override;
    CBaseObject* newCopy() const override { return new CVerticalSwitch(*this); }

protected:
    ~CVerticalSwitch() override = default;
    double fractionAt(const CPoint& where) const override;
};

} // namespace VSTGUI
