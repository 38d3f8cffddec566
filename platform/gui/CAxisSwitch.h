#pragma once

#include "platform/gui/CSwitchBase.h"

namespace VSTGUI {

// Along which side of the view a switch's positions lie.
enum class SwitchAxis { horizontal, vertical };

// A switch whose positions lie side by side along one axis: from left to
// right (CHorizontalSwitch) or from top to bottom (CVerticalSwitch). The two
// names are what UI descriptions and the editor use; they differ in nothing
// but the axis.
template <SwitchAxis axis>
class CAxisSwitch : public CSwitchBase {
public:
    CAxisSwitch(const CRect& size, CControlListener* listener, int32 tag, CBitmap* background,
                const CPoint& offset = CPoint(0, 0))
        : CSwitchBase(size, listener, tag, background, offset) {}
    CAxisSwitch(const CRect& size, CControlListener* listener, int32 tag, int32 subPixmaps, CCoord heightOfOneImage,
                int32 iMaxPositions, CBitmap* background, const CPoint& offset = CPoint(0, 0))
        : CSwitchBase(size, listener, tag, subPixmaps, heightOfOneImage, iMaxPositions, background, offset) {}

    bool isTypeOf(IdStringPtr type) const override;
    CBaseObject* newCopy() const override { return new CAxisSwitch(*this); }

protected:
    ~CAxisSwitch() override = default;
    double fractionAt(const CPoint& where) const override;
};

extern template class CAxisSwitch<SwitchAxis::horizontal>;
extern template class CAxisSwitch<SwitchAxis::vertical>;

using CHorizontalSwitch = CAxisSwitch<SwitchAxis::horizontal>;
using CVerticalSwitch = CAxisSwitch<SwitchAxis::vertical>;

} // namespace VSTGUI
