/*
 * Wraps a cairo_t with the toolkit's drawing state: fill, frame and font colours, line width,
 * global alpha and font. Every draw call applies that state just before it paints. The constructor
 * saves the Cairo state and the destructor restores it, so the context's translations and clips
 * end with it.
 */
#include "platform/gui/CDrawContext.h"

namespace VSTGUI {

CDrawContext::CDrawContext(cairo_t* cairo) : cairo(cairo) { cairo_save(cairo); }

CDrawContext::~CDrawContext() { cairo_restore(cairo); }

void CDrawContext::setFont(const CFontDesc* font) {
    if (font == nullptr)
        return;
    fontName = font->getName();
    fontSize = font->getSize();
    fontStyle = font->getStyle();
}

void CDrawContext::setSource(const CColor& color) {
    // Global alpha scales the colour's own alpha, e.g. alpha 255 with globalAlpha 0.5 gives 0.5.
    cairo_set_source_rgba(cairo, color.red / 255.0, color.green / 255.0, color.blue / 255.0,
                          color.alpha / 255.0 * globalAlpha);
}

void CDrawContext::drawRect(const CRect& rect, CDrawStyle style) {
    // Fill and stroke are two passes, so kDrawFilledAndStroked paints the fill first and the frame
    // over it.
    if (style == kDrawFilled || style == kDrawFilledAndStroked) {
        cairo_rectangle(cairo, rect.left, rect.top, rect.getWidth(), rect.getHeight());
        setSource(fillColor);
        cairo_fill(cairo);
    }
    if (style == kDrawStroked || style == kDrawFilledAndStroked) {
        const CCoord half = lineWidth / 2;
        // Insets the path by half the line width so the stroke stays inside the rectangle, e.g.
        // width 10 and line width 2 give a path 8 wide starting 1 in, painted from the left edge
        // to the right edge.
        cairo_rectangle(cairo, rect.left + half, rect.top + half, rect.getWidth() - lineWidth,
                        rect.getHeight() - lineWidth);
        cairo_set_line_width(cairo, lineWidth);
        setSource(frameColor);
        cairo_stroke(cairo);
    }
}

void CDrawContext::drawLine(const CPoint& from, const CPoint& to) {
    cairo_move_to(cairo, from.x, from.y);
    cairo_line_to(cairo, to.x, to.y);
    cairo_set_line_width(cairo, lineWidth);
    setSource(frameColor);
    cairo_stroke(cairo);
}

void CDrawContext::selectFont() {
    // Only the italic and bold bits of the style are used; any other bits are ignored.
    cairo_select_font_face(cairo, fontName.c_str(),
                           (fontStyle & kItalicFace) != 0 ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                           (fontStyle & kBoldFace) != 0 ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cairo, fontSize);
}

CCoord CDrawContext::getStringWidth(const std::string& text) {
    selectFont();
    cairo_text_extents_t extents;
    cairo_text_extents(cairo, text.c_str(), &extents);
    // Width is the horizontal advance, the distance the pen moves, not the ink extents.
    return extents.x_advance;
}

void CDrawContext::drawString(const std::string& text, const CRect& rect, CHoriTxtAlign align) {
    if (text.empty() || rect.isEmpty())
        return;
    // The clip is saved and restored around the text, so it does not outlast this call.
    cairo_save(cairo);
    cairo_rectangle(cairo, rect.left, rect.top, rect.getWidth(), rect.getHeight());
    cairo_clip(cairo);
    selectFont();
    cairo_text_extents_t extents;
    cairo_text_extents(cairo, text.c_str(), &extents);
    cairo_font_extents_t font;
    cairo_font_extents(cairo, &font);
    CCoord x = rect.left;
    if (align == kCenterText)
        x = rect.left + (rect.getWidth() - extents.x_advance) / 2;
    else if (align == kRightText)
        x = rect.right - extents.x_advance;
    // Centres the font's ascent-to-descent box vertically, e.g. top 0, height 20, ascent 10,
    // descent 2 put the baseline at (20 + 10 - 2) / 2 = 14.
    const CCoord baseline = rect.top + (rect.getHeight() + font.ascent - font.descent) / 2;
    cairo_move_to(cairo, x, baseline);
    setSource(fontColor);
    cairo_show_text(cairo, text.c_str());
    cairo_restore(cairo);
}

void CDrawContext::offsetOrigin(const CPoint& by) { cairo_translate(cairo, by.x, by.y); }

void CDrawContext::clipRect(const CRect& rect) {
    cairo_rectangle(cairo, rect.left, rect.top, rect.getWidth(), rect.getHeight());
    cairo_clip(cairo);
}

void CDrawContext::saveGlobalState() { cairo_save(cairo); }

void CDrawContext::restoreGlobalState() { cairo_restore(cairo); }

} // namespace VSTGUI
