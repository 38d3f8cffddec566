/*
 * Paints one VU meter frame in three layers: the bezel, lamp-lit card and scale; then the needle;
 * then the pivot shroud and glass reflection. Geometry is in units of a 160-pixel meter,
 * multiplied by k = size/160. Each scale mark passes its decibels through valueForDecibels, which
 * is built on the plug-in's VUMeterFilter display constants, and then through needleAngle, as the
 * needle's value does. Each tick therefore sits where the needle points for that level.
 */
#include "tools/skin/MeterArt.h"

#include <cmath>
#include <numbers>
#include <string>

#include "plugin/processor/VUMeterFilter.h"
#include "tools/skin/CairoCanvas.h"
#include "tools/skin/SkinPalette.h"

namespace quorvex::tools {

namespace {

using std::numbers::pi;
// Card geometry on a 160-pixel meter.
constexpr double pivotX = 80.0;
constexpr double pivotY = 142.0;
constexpr double arcRadius = 86.0;
constexpr double halfSweepDegrees = 42.0;

struct Mark {
    double decibels;
    const char* label; // nullptr: a tick without a number
};
// Labelled marks get the longer 8-unit tick and a number 15 units outside the arc; the two null
// labels are bare 5-unit ticks.
constexpr Mark marks[] = {{-20, "-20"}, {-10, "-10"}, {-7, "-7"}, {-5, "-5"}, {-3, "-3"}, {-2, nullptr},
                          {-1, nullptr}, {0, "0"},     {1, "+1"},   {2, "+2"},   {3, "+3"}};

// A point at `radius` from the pivot in the direction of `angle`.
void pointAt(double k, double angle, double radius, double& x, double& y) {
    x = (pivotX + radius * std::sin(angle)) * k;
    y = (pivotY - radius * std::cos(angle)) * k;
}

// Cairo draws the arc in increasing angle from the first value's angle to the second's, so
// fromValue should be the lower of the two. Value 0 (-42 degrees) becomes -132 degrees here.
void arcBetween(cairo_t* cr, double k, double radius, double fromValue, double toValue) {
    // Cairo angles run clockwise from three o'clock.
    cairo_arc(cr, pivotX * k, pivotY * k, radius * k, MeterArt::needleAngle(fromValue) - pi / 2.0,
              MeterArt::needleAngle(toValue) - pi / 2.0);
}

} // namespace

double MeterArt::valueForDecibels(double decibels) {
    // pow(10, dB/20) is the steady signal's amplitude, 1 at 0 dB. The filter's offset and scale
    // then map it to the meter value, which is not clamped to 0..1.
    return (std::pow(10.0, decibels / 20.0) - VUMeterFilter::DisplayOffset) * VUMeterFilter::DisplayScale;
}

// 0 gives -42 degrees, 0.5 gives 0 (straight up) and 1 gives +42 degrees.
double MeterArt::needleAngle(double value) { return (-halfSweepDegrees + 2.0 * halfSweepDegrees * value) * pi / 180.0; }

void MeterArt::paint(cairo_t* cr, double size, double value) {
    const double k = size / 160.0;
    cairo_save(cr);
    paintCard(cr, k);
    // The needle comes between card and cover so the shroud hides its inner end. That end starts
    // 12 units from the pivot, at y = 130 when upright, below the shroud's top at 122.
    paintNeedle(cr, k, value);
    paintCover(cr, k);
    cairo_restore(cr);
}

void MeterArt::paintCard(cairo_t* cr, double k) {
    // Bezel: black with a metal rim.
    Gradient::linear(0.0, 0.0, 160.0 * k, 160.0 * k)
        .stop(0.0, 0x8c8f91)
        .stop(0.5, 0x333638)
        .stop(1.0, 0x141417)
        .use(cr);
    CairoCanvas::roundedRectangle(cr, 0.5 * k, 0.5 * k, 159.0 * k, 159.0 * k, 9.0 * k);
    cairo_fill(cr);
    CairoCanvas::setColour(cr, 0x0a0a0b);
    CairoCanvas::roundedRectangle(cr, 4.0 * k, 4.0 * k, 152.0 * k, 152.0 * k, 7.0 * k);
    cairo_fill(cr);

    // The lamp-lit card.
    Gradient::radial(80.0 * k, 95.0 * k, 10.0 * k, 80.0 * k, 95.0 * k, 110.0 * k)
        .stop(0.0, 0xfff5d1)
        .stop(0.7, 0xf4e3b4)
        .stop(1.0, 0xccad73)
        .use(cr);
    CairoCanvas::roundedRectangle(cr, 9.0 * k, 9.0 * k, 142.0 * k, 142.0 * k, 4.0 * k);
    cairo_fill(cr);

    // The thin ink arc runs from value 0 to the 0 dB point. The thicker red arc, 2 units further
    // out, runs from there to value 1.
    const double zero = valueForDecibels(0.0);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    CairoCanvas::setColour(cr, palette::meterInk);
    cairo_set_line_width(cr, 1.2 * k);
    arcBetween(cr, k, arcRadius, 0.0, zero);
    cairo_stroke(cr);
    CairoCanvas::setColour(cr, palette::meterRed);
    cairo_set_line_width(cr, 4.0 * k);
    arcBetween(cr, k, arcRadius + 2.0, zero, 1.0);
    cairo_stroke(cr);

    CairoCanvas::setFont(cr, 8.0 * k, true);
    for (const Mark& mark : marks) {
        const double angle = needleAngle(valueForDecibels(mark.decibels));
        const double outer = arcRadius + (mark.label != nullptr ? 8.0 : 5.0);
        double x0, y0, x1, y1;
        pointAt(k, angle, arcRadius, x0, y0);
        pointAt(k, angle, outer, x1, y1);
        CairoCanvas::setColour(cr, mark.decibels > 0.0 ? palette::meterRed : palette::meterInk);
        cairo_set_line_width(cr, (mark.decibels == 0.0 ? 2.0 : 1.2) * k);
        cairo_move_to(cr, x0, y0);
        cairo_line_to(cr, x1, y1);
        cairo_stroke(cr);
        if (mark.label != nullptr) {
            double tx, ty;
            pointAt(k, angle, arcRadius + 15.0, tx, ty);
            CairoCanvas::showCentredBox(cr, mark.label, tx, ty);
        }
    }
    // Half-decibel ticks inside the arc between -3 and +3 help the eye.
    cairo_set_line_width(cr, 0.8 * k);
    // Steps of 1 from -2.5 give six ticks, at -2.5, -1.5, -0.5, +0.5, +1.5 and +2.5, each drawn 3
    // units inward from the arc.
    for (double db = -2.5; db < 3.0; db += 1.0) {
        const double angle = needleAngle(valueForDecibels(db));
        double x0, y0, x1, y1;
        pointAt(k, angle, arcRadius - 3.0, x0, y0);
        pointAt(k, angle, arcRadius, x1, y1);
        CairoCanvas::setColour(cr, db > 0.0 ? palette::meterRed : palette::meterInk);
        cairo_move_to(cr, x0, y0);
        cairo_line_to(cr, x1, y1);
        cairo_stroke(cr);
    }

    CairoCanvas::setColour(cr, palette::meterInk);
    // Set directly rather than through setFont, so the VU legend uses a serif face.
    cairo_select_font_face(cr, "DejaVu Serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, 22.0 * k);
    CairoCanvas::showCentredBox(cr, "VU", 80.0 * k, 100.0 * k);
}

void MeterArt::paintNeedle(cairo_t* cr, double k, double value) {
    const double angle = needleAngle(value);
    double x0, y0, x1, y1;
    pointAt(k, angle, 12.0, x0, y0);
    pointAt(k, angle, arcRadius + 9.0, x1, y1);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    // Its shadow on the card, then the needle.
    CairoCanvas::setColour(cr, 0x000000, 0.18);
    cairo_set_line_width(cr, 1.6 * k);
    // The shadow is offset 2.5k right and 3k down.
    cairo_move_to(cr, x0 + 2.5 * k, y0 + 3.0 * k);
    cairo_line_to(cr, x1 + 2.5 * k, y1 + 3.0 * k);
    cairo_stroke(cr);
    CairoCanvas::setColour(cr, 0x111111);
    cairo_set_line_width(cr, 1.4 * k);
    cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, x1, y1);
    cairo_stroke(cr);
}

void MeterArt::paintCover(cairo_t* cr, double k) {
    // The black shroud over the needle's pivot.
    cairo_save(cr);
    // Clipping to the card keeps the shroud and the glass reflection inside its rounded corners;
    // the restore removes the clip.
    CairoCanvas::roundedRectangle(cr, 9.0 * k, 9.0 * k, 142.0 * k, 142.0 * k, 4.0 * k);
    cairo_clip(cr);
    Gradient::linear(0.0, 120.0 * k, 0.0, 151.0 * k)
        .stop(0.0, 0x38383b)
        .stop(1.0, 0x0a0a0d)
        .use(cr);
    cairo_move_to(cr, 9.0 * k, 151.0 * k);
    cairo_line_to(cr, 9.0 * k, 140.0 * k);
    cairo_curve_to(cr, 40.0 * k, 140.0 * k, 52.0 * k, 122.0 * k, 80.0 * k, 122.0 * k);
    cairo_curve_to(cr, 108.0 * k, 122.0 * k, 120.0 * k, 140.0 * k, 151.0 * k, 140.0 * k);
    cairo_line_to(cr, 151.0 * k, 151.0 * k);
    cairo_close_path(cr);
    cairo_fill(cr);
    CairoCanvas::setColour(cr, palette::letteringDim);
    CairoCanvas::setFont(cr, 6.5 * k, true);
    CairoCanvas::showCentred(cr, "V E L L M O O R", 80.0 * k, 145.0 * k);

    // Glass: a soft reflection over the upper card.
    Gradient::linear(0.0, 9.0 * k, 0.0, 80.0 * k)
        .stop(0.0, 0xffffff, 0.30)
        .stop(1.0, 0xffffff, 0.0)
        .use(cr);
    cairo_move_to(cr, 9.0 * k, 9.0 * k);
    cairo_line_to(cr, 151.0 * k, 9.0 * k);
    cairo_line_to(cr, 151.0 * k, 30.0 * k);
    cairo_curve_to(cr, 110.0 * k, 48.0 * k, 50.0 * k, 60.0 * k, 9.0 * k, 80.0 * k);
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_restore(cr);
}

} // namespace quorvex::tools
