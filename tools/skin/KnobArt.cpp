/*
 * Paints single animation frames of the two rotary knobs and the fader cap, each drawn in fixed
 * design units scaled by k to the frame size. Small helpers build the shadow, the shaded discs and
 * a rotated pointer line. Every public painter wraps its drawing in cairo_save and cairo_restore,
 * so the caller's source, transform and line settings come back unchanged. The panel painter also
 * reads pointerAngle and faderCapCentre, so its engraved scales meet the pointers and cap drawn
 * here.
 */
#include "tools/skin/KnobArt.h"

#include <cmath>
#include <numbers>

#include "tools/skin/CairoCanvas.h"
#include "tools/skin/SkinPalette.h"

namespace quorvex::tools {

namespace {

using std::numbers::pi;

// A soft round shadow under a knob, light falling from the top left.
void paintShadow(cairo_t* cr, double cx, double cy, double radius) {
    // Offset 1.5 right and 2.5 down, the shadow is opaque out to 60% of the radius and fades to
    // nothing at the rim, so its edge is soft.
    Gradient::radial(cx + 1.5, cy + 2.5, radius * 0.6, cx + 1.5, cy + 2.5, radius)
        .stop(0.0, 0x000000, 0.55)
        .stop(1.0, 0x000000, 0.0)
        .use(cr);
    cairo_arc(cr, cx + 1.5, cy + 2.5, radius, 0.0, 2.0 * pi);
    cairo_fill(cr);
}

// Fills a disc with a highlight towards the top left.
void paintDisc(cairo_t* cr, double cx, double cy, double radius, unsigned light, unsigned dark) {
    Gradient::radial(cx - radius * 0.35, cy - radius * 0.45, radius * 0.1, cx, cy, radius)
        .stop(0.0, light)
        .stop(1.0, dark)
        .use(cr);
    cairo_arc(cr, cx, cy, radius, 0.0, 2.0 * pi);
    cairo_fill(cr);
}

// The chicken-head outline pointing up (towards -y), around the origin.
void chickenHeadPath(cairo_t* cr, double k) {
    // In units of k: the tip sits 25k above the origin, the rounded tail 15k below, and the sides
    // about 8.5k out.
    cairo_move_to(cr, 0.0, -25.0 * k);
    cairo_curve_to(cr, 3.0 * k, -20.0 * k, 8.0 * k, -10.0 * k, 8.5 * k, 0.0);
    cairo_curve_to(cr, 9.0 * k, 8.0 * k, 6.0 * k, 15.0 * k, 0.0, 15.0 * k);
    cairo_curve_to(cr, -6.0 * k, 15.0 * k, -9.0 * k, 8.0 * k, -8.5 * k, 0.0);
    cairo_curve_to(cr, -8.0 * k, -10.0 * k, -3.0 * k, -20.0 * k, 0.0, -25.0 * k);
    cairo_close_path(cr);
}

// A pointer line turned by `angle` about the knob's centre (c, c), running
// from `from` to `to` out from the centre, straight up before turning.
void paintPointerLine(cairo_t* cr, double c, double angle, cairo_line_cap_t cap, double width, unsigned rgb,
                      double from, double to) {
    cairo_save(cr);
    cairo_translate(cr, c, c);
    cairo_rotate(cr, angle);
    cairo_set_line_cap(cr, cap);
    cairo_set_line_width(cr, width);
    CairoCanvas::setColour(cr, rgb);
    cairo_move_to(cr, 0.0, -from);
    cairo_line_to(cr, 0.0, -to);
    cairo_stroke(cr);
    cairo_restore(cr);
}

} // namespace

// Linear over 270 degrees: 0 gives -135 degrees (-2.356 rad), 0.5 gives 0 and 1 gives +135
// degrees. Positions outside 0..1 are not clamped.
double KnobArt::pointerAngle(double position) { return (-135.0 + 270.0 * position) * pi / 180.0; }

void KnobArt::paintChickenHead(cairo_t* cr, double size, double position) {
    // A 55-pixel frame gives k = 1 and c = 27.5, so the head's 25k tip stays inside the frame at
    // every angle.
    const double k = size / 55.0;
    const double c = size / 2.0;
    const double angle = pointerAngle(position);
    cairo_save(cr);
    paintShadow(cr, c, c, 21.0 * k);
    paintDisc(cr, c, c, 17.0 * k, 0x4c4c4c, 0x080808);
    CairoCanvas::setColour(cr, 0x000000, 0.8);
    cairo_set_line_width(cr, 0.8);
    cairo_arc(cr, c, c, 17.0 * k, 0.0, 2.0 * pi);
    cairo_stroke(cr);

    // The head turns; its shading stays lit from the top left.
    cairo_save(cr);
    cairo_translate(cr, c, c);
    cairo_rotate(cr, angle);
    chickenHeadPath(cr, k);
    cairo_restore(cr);
    // The head was built under the rotation, but Cairo keeps the path in device space. It
    // therefore stays turned after the restore, while the gradient below is set unrotated. The
    // path is copied because stroking clears it, and the copy is appended again for the highlight
    // clip.
    cairo_path_t* head = cairo_copy_path(cr);
    Gradient::linear(c - 14.0 * k, c - 16.0 * k, c + 14.0 * k, c + 16.0 * k)
        .stop(0.0, 0x454545)
        .stop(0.55, 0x121212)
        .stop(1.0, 0x050505)
        .use(cr);
    cairo_fill_preserve(cr);
    CairoCanvas::setColour(cr, 0x8a8a8a, 0.55);
    cairo_set_line_width(cr, 0.9);
    cairo_stroke(cr);

    cairo_save(cr);
    cairo_append_path(cr, head);
    cairo_clip(cr);
    // Clipped to the head, so this painted highlight cannot spill onto the disc.
    Gradient::radial(c - 6.0 * k, c - 8.0 * k, 0.0, c - 6.0 * k, c - 8.0 * k, 12.0 * k)
        .stop(0.0, 0xffffff, 0.22)
        .stop(1.0, 0xffffff, 0.0)
        .use(cr);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_path_destroy(head);

    // The pointer line, from near the hub to the tip.
    paintPointerLine(cr, c, angle, CAIRO_LINE_CAP_ROUND, 2.2 * k, palette::lettering, 6.0 * k, 21.5 * k);

    paintDisc(cr, c, c, 2.6 * k, 0x9a9a9a, 0x2a2a2a);
    cairo_restore(cr);
}

void KnobArt::paintVintage(cairo_t* cr, double size, double position) {
    const double k = size / 60.0;
    const double c = size / 2.0;
    const double angle = pointerAngle(position);
    cairo_save(cr);
    paintShadow(cr, c, c, 28.5 * k);

    // Turning aluminium skirt with fine concentric brushing and its index line.
    paintDisc(cr, c, c, 27.0 * k, 0xf2f2f0, 0x8c8e90);
    cairo_set_line_width(cr, 0.5);
    // With k = 1 the rings fall at 19.5, 20.6, ... 26.1: seven faint circles between the knob body
    // (18) and the skirt rim (27).
    for (double r = 19.5 * k; r < 26.5 * k; r += 1.1 * k) {
        CairoCanvas::setColour(cr, 0x000000, 0.06);
        cairo_arc(cr, c, c, r, 0.0, 2.0 * pi);
        cairo_stroke(cr);
    }
    CairoCanvas::setColour(cr, 0x2a2a2a, 0.9);
    cairo_set_line_width(cr, 1.0);
    cairo_arc(cr, c, c, 27.0 * k, 0.0, 2.0 * pi);
    cairo_stroke(cr);
    paintPointerLine(cr, c, angle, CAIRO_LINE_CAP_BUTT, 2.6 * k, 0x101010, 18.5 * k, 26.5 * k);

    // Knurled black knob: the ridges turn with it.
    paintDisc(cr, c, c, 18.0 * k, 0x262626, 0x050505);
    cairo_save(cr);
    cairo_translate(cr, c, c);
    cairo_rotate(cr, angle);
    cairo_set_line_width(cr, 1.0);
    // 36 ridges 10 degrees apart, alternating light and dark, run from 15.5k out to the body's
    // edge at 18k. The rotation makes them turn with the pointer.
    for (int i = 0; i < 36; ++i) {
        const double a = i * pi / 18.0;
        CairoCanvas::setColour(cr, i % 2 == 0 ? 0x5a5a5a : 0x000000, 0.8);
        cairo_move_to(cr, 15.5 * k * std::sin(a), -15.5 * k * std::cos(a));
        cairo_line_to(cr, 18.0 * k * std::sin(a), -18.0 * k * std::cos(a));
        cairo_stroke(cr);
    }
    cairo_restore(cr);
    paintDisc(cr, c, c, 14.5 * k, 0x444444, 0x0b0b0b);
    paintPointerLine(cr, c, angle, CAIRO_LINE_CAP_ROUND, 2.0 * k, palette::lettering, 5.5 * k, 12.5 * k);
    cairo_restore(cr);
}

double KnobArt::faderCapCentre(double height, double position) {
    // The 22-pixel margins are fixed, not scaled: with height 200, position 0 gives 178, 0.5 gives
    // 100 and 1 gives 22.
    const double top = 22.0;
    const double bottom = height - 22.0;
    return bottom - position * (bottom - top);
}

void KnobArt::paintFaderCap(cairo_t* cr, double width, double height, double position) {
    const double cx = width / 2.0;
    const double cy = faderCapCentre(height, position);
    const double w = 42.0;
    const double h = 28.0;
    cairo_save(cr);
    // Three layers at alpha 0.16 each, wider and lower as i grows, so the overlaps darken near the
    // cap. At i = 3 the layer spans cx - 22 to cx + 24 and cy - 10 to cy + 21.
    for (int i = 3; i >= 1; --i) {
        CairoCanvas::setColour(cr, 0x000000, 0.16);
        CairoCanvas::roundedRectangle(cr, cx - w / 2.0 - i + 2.0, cy - h / 2.0 + i + 1.0, w + 2.0 * i - 2.0, h + i, 4.0);
        cairo_fill(cr);
    }
    Gradient::linear(0.0, cy - h / 2.0, 0.0, cy + h / 2.0)
        .stop(0.0, 0x4c4f54)
        .stop(0.5, 0x212426)
        .stop(1.0, 0x0d0d0f)
        .use(cr);
    CairoCanvas::roundedRectangle(cr, cx - w / 2.0, cy - h / 2.0, w, h, 3.0);
    cairo_fill_preserve(cr);
    CairoCanvas::setColour(cr, 0x000000, 0.9);
    cairo_set_line_width(cr, 1.0);
    cairo_stroke(cr);

    cairo_set_line_width(cr, 1.0);
    // Each groove is a dark line half a pixel above a lighter one, so it reads as a cut.
    for (double dy : {-10.0, -6.0, 6.0, 10.0}) {
        CairoCanvas::setColour(cr, 0x000000, 0.7);
        cairo_move_to(cr, cx - w / 2.0 + 3.0, cy + dy - 0.5);
        cairo_line_to(cr, cx + w / 2.0 - 3.0, cy + dy - 0.5);
        cairo_stroke(cr);
        CairoCanvas::setColour(cr, 0x6a6e72, 0.6);
        cairo_move_to(cr, cx - w / 2.0 + 3.0, cy + dy + 0.5);
        cairo_line_to(cr, cx + w / 2.0 - 3.0, cy + dy + 0.5);
        cairo_stroke(cr);
    }
    CairoCanvas::setColour(cr, 0xffffff, 0.18);
    cairo_move_to(cr, cx - w / 2.0 + 3.0, cy - h / 2.0 + 1.5);
    cairo_line_to(cr, cx + w / 2.0 - 3.0, cy - h / 2.0 + 1.5);
    cairo_stroke(cr);
    // The index line that reads against the panel's scale.
    CairoCanvas::setColour(cr, palette::lettering);
    cairo_set_line_width(cr, 2.0);
    cairo_move_to(cr, cx - w / 2.0 + 1.5, cy);
    cairo_line_to(cr, cx + w / 2.0 - 1.5, cy);
    cairo_stroke(cr);
    cairo_restore(cr);
}

} // namespace quorvex::tools
