/*
 * Wraps a cairo ARGB image surface and its drawing context for painting skin images and writing
 * them as PNG files. It also offers static drawing helpers that work on any context: colour, font,
 * centred text and rounded rectangles. Gradient owns a cairo pattern and builds its colour stops
 * by chained calls before use() makes it the source.
 */
#include "tools/skin/CairoCanvas.h"

#include <numbers>
#include <stdexcept>

namespace quorvex::tools {

CairoCanvas::CairoCanvas(int width, int height)
    : w(width), h(height), image(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height)),
      cr(cairo_create(image)) {
    // cairo reports failure through objects in an error state, not null, so both statuses are
    // checked. Both objects are destroyed here, because the destructor does not run when the
    // constructor throws.
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS || cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
        cairo_destroy(cr);
        cairo_surface_destroy(image);
        throw std::runtime_error("cannot make a " + std::to_string(width) + "x" + std::to_string(height) + " image");
    }
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_BEST);
}

CairoCanvas::~CairoCanvas() {
    cairo_destroy(cr);
    cairo_surface_destroy(image);
}

void CairoCanvas::writePng(const std::string& path) const {
    // Flushing makes pending drawing reach the pixel data before it is encoded.
    cairo_surface_flush(image);
    if (cairo_surface_write_to_png(image, path.c_str()) != CAIRO_STATUS_SUCCESS) {
        throw std::runtime_error("cannot write " + path);
    }
}

void CairoCanvas::setColour(cairo_t* cr, unsigned rgb, double alpha) {
    // The colour is read as 0xRRGGBB, one byte per channel scaled to 0..1: 0xff8000 gives 1.0,
    // about 0.502, and 0.0.
    cairo_set_source_rgba(cr, ((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0, (rgb & 0xff) / 255.0, alpha);
}

void CairoCanvas::setFont(cairo_t* cr, double size, bool bold) {
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
}

void CairoCanvas::showCentred(cairo_t* cr, const std::string& text, double x, double y) {
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text.c_str(), &extents);
    // Centres only horizontally and leaves y as the baseline. Subtracting x_bearing centres the
    // ink itself rather than the pen's start.
    cairo_move_to(cr, x - extents.width / 2.0 - extents.x_bearing, y);
    cairo_show_text(cr, text.c_str());
}

void CairoCanvas::showCentredBox(cairo_t* cr, const std::string& text, double x, double y) {
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text.c_str(), &extents);
    // y_bearing is the negative offset from the baseline to the ink's top. Ink 10 px tall with
    // y_bearing -8 gets its baseline at y + 3, so it spans y - 5 to y + 5.
    cairo_move_to(cr, x - extents.width / 2.0 - extents.x_bearing, y - extents.height / 2.0 - extents.y_bearing);
    cairo_show_text(cr, text.c_str());
}

double CairoCanvas::textWidth(cairo_t* cr, const std::string& text) {
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text.c_str(), &extents);
    // This is the width of the ink, not the advance to the next glyph.
    return extents.width;
}

void CairoCanvas::roundedRectangle(cairo_t* cr, double x, double y, double width, double height, double radius) {
    constexpr double quarter = std::numbers::pi / 2.0;
    // A new sub-path keeps the first arc from joining the current point with a line. The four
    // corner arcs then run clockwise from the top right.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + width - radius, y + radius, radius, -quarter, 0.0);
    cairo_arc(cr, x + width - radius, y + height - radius, radius, 0.0, quarter);
    cairo_arc(cr, x + radius, y + height - radius, radius, quarter, 2.0 * quarter);
    cairo_arc(cr, x + radius, y + radius, radius, 2.0 * quarter, 3.0 * quarter);
    cairo_close_path(cr);
}

Gradient Gradient::linear(double x0, double y0, double x1, double y1) {
    return Gradient(cairo_pattern_create_linear(x0, y0, x1, y1));
}

Gradient Gradient::radial(double cx0, double cy0, double r0, double cx1, double cy1, double r1) {
    return Gradient(cairo_pattern_create_radial(cx0, cy0, r0, cx1, cy1, r1));
}

// The source is left null, so its destructor does not destroy the moved pattern.
Gradient::Gradient(Gradient&& other) noexcept : pattern(other.pattern) { other.pattern = nullptr; }

Gradient::~Gradient() {
    if (pattern != nullptr) cairo_pattern_destroy(pattern);
}

Gradient& Gradient::stop(double offset, unsigned rgb, double alpha) {
    cairo_pattern_add_color_stop_rgba(pattern, offset, ((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0,
                                      (rgb & 0xff) / 255.0, alpha);
    // Returning the gradient itself lets stops be chained in offset order from 0 to 1.
    return *this;
}

void Gradient::use(cairo_t* cr) const { cairo_set_source(cr, pattern); }

} // namespace quorvex::tools
