/*
 * Declares the title button with its two fixed styles, colour and font setters, and the mouse and
 * key handlers that drive its value.
 */
#pragma once

#include <string>

#include "platform/gui/CColor.h"
#include "platform/gui/CControl.h"
#include "platform/gui/CFontDesc.h"

namespace VSTGUI {

// A drawn button with a title. kKickStyle (push): at its maximum while
// pressed with the mouse over it and back at its minimum on release, the
// listener told at each change. kOnOffStyle: toggles on a release inside.
class CTextButton : public CControl {
public:
    // The style is set only at construction; the class has no setter for it.
    enum Style : int32 {
        kKickStyle = 0,
        kOnOffStyle = 1,
    };

    CTextButton(const CRect& size, CControlListener* listener = nullptr, int32 tag = -1, const char* title = nullptr,
                Style style = kKickStyle);
    CTextButton(const CTextButton& other);

    void setTitle(const std::string& newTitle);
    const std::string& getTitle() const { return title; }
    Style getStyle() const { return style; }
    void setFont(CFontRef newFont);
    // Each colour setter marks the view dirty so the next draw uses the new colour.
    void setTextColor(const CColor& color) { textColor = color; setDirty(true); }
    void setTextColorHighlighted(const CColor& color) { textColorHighlighted = color; setDirty(true); }
    void setFillColor(const CColor& color) { fillColor = color; setDirty(true); }
    void setFillColorHighlighted(const CColor& color) { fillColorHighlighted = color; setDirty(true); }
    void setFrameColor(const CColor& color) { frameColor = color; setDirty(true); }

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const CButtonState& buttons) override;
    int32 onKeyDown(VstKeyCode& keyCode) override;

    bool isTypeOf(IdStringPtr type) const override;
    CBaseObject* newCopy() const override { return new CTextButton(*this); }

protected:
    ~CTextButton() override;

private:
    // Input handlers route every value change through this, so the redraw and the listener call
    // happen together.
    void change(float newValue);

    std::string title;
    Style style;
    // Held by shared pointer, so a copied button shares the same font object.
    SharedPointer<CFontDesc> font;
    // The plain colours apply when the value is at or below the midpoint; the highlighted ones
    // apply above it.
    CColor textColor{kBlackCColor};
    CColor textColorHighlighted{kWhiteCColor};
    CColor fillColor{220, 220, 220, 255};
    CColor fillColorHighlighted{110, 110, 110, 255};
    CColor frameColor{70, 70, 70, 255};
    bool pressedInside = false;
};

} // namespace VSTGUI
