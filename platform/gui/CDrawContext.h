#pragma once

#include <string>

#include <cairo.h>

#include "platform/gui/CColor.h"
#include "platform/gui/CFontDesc.h"
#include "platform/gui/CRect.h"

namespace VSTGUI {

// Drawing onto a Cairo surface. Coordinates are those of the view being
// drawn (containers move the origin for their children with offsetOrigin).
// Colours, font and line width are kept between calls.
class CDrawContext {
public:
    // Draws through `cairo` (not owned; its state is saved and restored).
    explicit CDrawContext(cairo_t* cairo);
    ~CDrawContext();
    CDrawContext(const CDrawContext&) = delete;
    CDrawContext& operator=(const CDrawContext&) = delete;

    cairo_t* getCairo() const { return cairo; }

    void setFillColor(const CColor& color) { fillColor = color; }
    const CColor& getFillColor() const { return fillColor; }
    void setFrameColor(const CColor& color) { frameColor = color; }
    const CColor& getFrameColor() const { return frameColor; }
    void setFontColor(const CColor& color) { fontColor = color; }
    const CColor& getFontColor() const { return fontColor; }
    void setLineWidth(CCoord width) { lineWidth = width; }
    CCoord getLineWidth() const { return lineWidth; }
    void setFont(const CFontDesc* font);
    void setGlobalAlpha(float alpha) { globalAlpha = alpha; }
    float getGlobalAlpha() const { return globalAlpha; }

    // Fills and/or strokes the rectangle (stroked inside its edges).
    void drawRect(const CRect& rect, CDrawStyle style = kDrawStroked);
    void drawLine(const CPoint& from, const CPoint& to);
    // One line of text in `rect`, vertically centred, aligned as asked.
    void drawString(const std::string& text, const CRect& rect, CHoriTxtAlign align = kCenterText);
    CCoord getStringWidth(const std::string& text);

    // Moves the origin by `by` until restoreGlobalState.
    void offsetOrigin(const CPoint& by);
    // Restricts drawing to `rect` (in current coordinates) until restoreGlobalState.
    void clipRect(const CRect& rect);
    void saveGlobalState();
    void restoreGlobalState();

private:
    void setSource(const CColor& color);
    void selectFont();

    cairo_t* cairo;
    CColor fillColor{kWhiteCColor};
    CColor frameColor{kBlackCColor};
    CColor fontColor{kWhiteCColor};
    CCoord lineWidth = 1;
    float globalAlpha = 1.f;
    std::string fontName{"sans-serif"};
    CCoord fontSize = 12;
    int32 fontStyle = kNormalFace;
};

} // namespace VSTGUI
