#pragma once

#include <string>

#include "platform/gui/CColor.h"
#include "platform/gui/CControl.h"
#include "platform/gui/CFontDesc.h"

namespace VSTGUI {

// One line of text over a back colour, with an optional frame. It takes no
// mouse input: presses fall through to the views below it.
class CTextLabel : public CControl {
public:
    enum Style : int32 {
        kNoTextStyle = 1 << 0,
        kNoFrame = 1 << 1,
        kNoDrawStyle = 1 << 2,
    };

    explicit CTextLabel(const CRect& size, const char* text = nullptr, CBitmap* background = nullptr,
                        int32 style = 0);
    CTextLabel(const CTextLabel& other);

    void setText(const std::string& newText);
    const std::string& getText() const { return text; }
    void setFont(CFontRef newFont);
    CFontRef getFont() const { return font.get(); }
    void setFontColor(const CColor& color);
    const CColor& getFontColor() const { return fontColor; }
    void setBackColor(const CColor& color);
    const CColor& getBackColor() const { return backColor; }
    void setFrameColor(const CColor& color);
    const CColor& getFrameColor() const { return frameColor; }
    void setHoriAlign(CHoriTxtAlign align);
    CHoriTxtAlign getHoriAlign() const { return horiAlign; }
    void setTextInset(const CPoint& inset);
    const CPoint& getTextInset() const { return textInset; }
    // A transparent label draws neither its back colour nor its background.
    void setTransparency(bool state);
    bool getTransparency() const { return transparent; }
    void setStyle(int32 newStyle);
    int32 getStyle() const { return style; }

    void draw(CDrawContext* context) override;
    bool isTypeOf(IdStringPtr type) const override;
    CBaseObject* newCopy() const override { return new CTextLabel(*this); }

protected:
    ~CTextLabel() override;

private:
    std::string text;
    SharedPointer<CFontDesc> font;
    CColor fontColor{kWhiteCColor};
    CColor backColor{kBlackCColor};
    CColor frameColor{kBlackCColor};
    CHoriTxtAlign horiAlign = kCenterText;
    CPoint textInset;
    bool transparent = false;
    int32 style;
};

} // namespace VSTGUI
