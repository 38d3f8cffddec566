#pragma once

#include "platform/gui/CControl.h"

namespace VSTGUI {

// A button that toggles between its minimum and maximum on each click,
// drawing the upper half of its image (one view height) when off and the
// lower half when on. With kPreListenerUpdate (the default) the click acts on
// the press; with kPostListenerUpdate on a release inside the button. Return
// and Space act as a click while it has the focus.
class COnOffButton : public CControl {
public:
    enum Style : int32 {
        kPreListenerUpdate = 1 << 0,
        kPostListenerUpdate = 1 << 1,
    };

    COnOffButton(const CRect& size, CControlListener* listener = nullptr, int32 tag = -1,
                 CBitmap* background = nullptr, int32 style = kPreListenerUpdate);
    COnOffButton(const COnOffButton& other);

    int32 getStyle() const { return style; }
    void setStyle(int32 newStyle) { style = newStyle; }
    bool isOn() const { return getValue() == getMax(); }

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const CButtonState& buttons) override;
    int32 onKeyDown(VstKeyCode& keyCode) override;
    bool sizeToFit() override;

    bool isTypeOf(IdStringPtr type) const override;
    CBaseObject* newCopy() const override { return new COnOffButton(*this); }

protected:
    ~COnOffButton() override;

private:
    void toggle();

    int32 style;
};

} // namespace VSTGUI
