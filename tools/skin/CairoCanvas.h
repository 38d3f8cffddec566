#pragma once

#include <cairo.h>

#include <string>

namespace quorvex::tools {

// One ARGB image (premultiplied alpha, fully transparent when made) with its
// Cairo context, and the few drawing helpers every skin painter shares.
// Single-threaded; one canvas per image.
class CairoCanvas {
public:
    // Throws std::runtime_error when Cairo cannot make the surface (sizes
    // outside 1..32767 pixels).
    CairoCanvas(int width, int height);
    ~CairoCanvas();
    CairoCanvas(const CairoCanvas&) = delete;
    CairoCanvas& operator=(const CairoCanvas&) = delete;

    cairo_t* context() const { return cr; }
    cairo_surface_t* surface() const { return image; }
    int width() const { return w; }
    int height() const { return h; }

    // Writes the image as PNG; std::runtime_error naming the path on failure.
    void writePng(const std::string& path) const;

    // Colour from 0xRRGGBB and an alpha of 0..1.
    static void setColour(cairo_t* cr, unsigned rgb, double alpha = 1.0);
    // Text in the panel's lettering face: bold or regular DejaVu Sans (Cairo
    // falls back to any sans face when it is missing).
    static void setFont(cairo_t* cr, double size, bool bold = true);
    // Text whose ink is centred on (x, y) horizontally, baseline at y.
    static void showCentred(cairo_t* cr, const std::string& text, double x, double y);
    // Text whose ink box is centred on (x, y) both ways.
    static void showCentredBox(cairo_t* cr, const std::string& text, double x, double y);
    static double textWidth(cairo_t* cr, const std::string& text);
    // A rectangle with rounded corners as the current path.
    static void roundedRectangle(cairo_t* cr, double x, double y, double width, double height, double radius);

private:
    int w;
    int h;
    cairo_surface_t* image;
    cairo_t* cr;
};

// A Cairo gradient that releases itself: build it, add its stops and use it
// as the source in one statement, e.g.
//   Gradient::linear(0, 0, 0, h).stop(0, 0x303030).stop(1, 0x000000).use(cr);
// (Cairo keeps its own reference to a pattern set as the source.)
class Gradient {
public:
    static Gradient linear(double x0, double y0, double x1, double y1);
    static Gradient radial(double cx0, double cy0, double r0, double cx1, double cy1, double r1);
    ~Gradient();
    Gradient(const Gradient&) = delete;
    Gradient& operator=(const Gradient&) = delete;
    Gradient(Gradient&& other) noexcept;
    Gradient& operator=(Gradient&&) = delete;

    // A colour stop from 0xRRGGBB and an alpha of 0..1.
    Gradient& stop(double offset, unsigned rgb, double alpha = 1.0);
    // Sets the gradient as the source of `cr`.
    void use(cairo_t* cr) const;

private:
    explicit Gradient(cairo_pattern_t* pattern) : pattern(pattern) {}
    cairo_pattern_t* pattern;
};

} // namespace quorvex::tools
