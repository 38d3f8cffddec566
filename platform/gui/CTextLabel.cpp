/*
 * Implements the static text label. Each setter stores its value and marks the view dirty. draw
 * paints in layers: back colour, background bitmap, frame, then the inset text. Style bits,
 * transparency or a zero alpha can skip any layer. The control has no listener and tag -1, and
 * isTypeOf also answers to "CParamDisplay".
 */
#include "platform/gui/CTextLabel.h"

#include <cstring>

#include "platform/gui/CBitmap.h"
#include "platform/gui/CDrawContext.h"

namespace VSTGUI {

CTextLabel::CTextLabel(const CRect& size, const char* text, CBitmap* background, int32 style)
    : CControl(size, nullptr, -1, background), text(text != nullptr ? text : ""), font(kNormalFont), style(style) {}

CTextLabel::CTextLabel(const CTextLabel& other)
    : CControl(other), text(other.text), font(other.font), fontColor(other.fontColor), backColor(other.backColor),
      frameColor(other.frameColor), horiAlign(other.horiAlign), textInset(other.textInset),
      transparent(other.transparent), style(other.style) {}

CTextLabel::~CTextLabel() = default;

void CTextLabel::setText(const std::string& newText) {
    // Setting the same text leaves the view clean, so it is not redrawn.
    if (text == newText)
        return;
    text = newText;
    setDirty(true);
}

void CTextLabel::setFont(CFontRef newFont) {
    if (newFont == nullptr)
        return;
    font = newFont;
    setDirty(true);
}

void CTextLabel::setFontColor(const CColor& color) {
    fontColor = color;
    setDirty(true);
}

void CTextLabel::setBackColor(const CColor& color) {
    backColor = color;
    setDirty(true);
}

void CTextLabel::setFrameColor(const CColor& color) {
    frameColor = color;
    setDirty(true);
}

void CTextLabel::setHoriAlign(CHoriTxtAlign align) {
    horiAlign = align;
    setDirty(true);
}

void CTextLabel::setTextInset(const CPoint& inset) {
    textInset = inset;
    setDirty(true);
}

void CTextLabel::setTransparency(bool state) {
    transparent = state;
    setDirty(true);
}

void CTextLabel::setStyle(int32 newStyle) {
    style = newStyle;
    setDirty(true);
}

void CTextLabel::draw(CDrawContext* context) {
    const CRect& rect = getViewSize();
    // kNoDrawStyle skips all painting, but the view is still marked clean below.
    if ((style & kNoDrawStyle) == 0) {
        // A transparent label skips both the back colour and the bitmap, while the frame and text
        // still draw.
        if (!transparent) {
            // A back colour with zero alpha is not filled at all.
            if (backColor.alpha != 0) {
                context->setFillColor(backColor);
                context->drawRect(rect, kDrawFilled);
            }
            if (CBitmap* bitmap = getBackground())
                bitmap->draw(context, rect);
        }
        if ((style & kNoFrame) == 0 && frameColor.alpha != 0) {
            context->setFrameColor(frameColor);
            context->setLineWidth(1);
            context->drawRect(rect, kDrawStroked);
        }
        if ((style & kNoTextStyle) == 0) {
            CRect textRect = rect;
            // The inset shrinks the text box on both sides; an inset of (4,2) on a 100x20 label
            // leaves 92x16.
            textRect.inset(textInset.x, textInset.y);
            context->setFont(font.get());
            context->setFontColor(fontColor);
            context->drawString(text, textRect, horiAlign);
        }
    }
    setDirty(false);
}

bool CTextLabel::isTypeOf(IdStringPtr type) const {
    // A label also matches type queries for CParamDisplay.
    return (type != nullptr && (std::strcmp(type, "CTextLabel") == 0 || std::strcmp(type, "CParamDisplay") == 0)) ||
           CControl::isTypeOf(type);
}

} // namespace VSTGUI
