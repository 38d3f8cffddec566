/*
 * Paints the skin's buttons and switches with cairo, one frame per call, at the current origin and
 * scaled to the width and height given. Three helpers make the shared pieces: a chrome bezel, a
 * soft highlight and glowing lettering. The public painters build on them with the Gradient and
 * CairoCanvas helpers. Each painter wraps its drawing in cairo_save and cairo_restore, so its
 * source, line width, line cap and font stay out of the next frame drawn on the same context.
 */
#include "tools/skin/ButtonArt.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "tools/skin/CairoCanvas.h"
#include "tools/skin/SkinPalette.h"

namespace quorvex::tools {

namespace {

using std::numbers::pi;

// A chrome ring lit from the top left.
void paintChromeRing(cairo_t* cr, double cx, double cy, double outer, double inner) {
    // The gradient runs along the diagonal from top left to bottom right. It goes from white
    // through a dark band just past the middle to light grey, so the ring looks like polished
    // metal.
    Gradient::linear(cx - outer, cy - outer, cx + outer, cy + outer)
        .stop(0.0, 0xffffff)
        .stop(0.45, 0x9ea3a8)
        .stop(0.55, 0x5d6166)
        .stop(1.0, 0xd0d4d8)
        .use(cr);
    // The outer circle is traced one way and the inner one the other. Under cairo's default
    // winding fill rule the inside of the inner circle cancels out, so only the ring is filled.
    cairo_arc(cr, cx, cy, outer, 0.0, 2.0 * pi);
    cairo_arc_negative(cr, cx, cy, inner, 2.0 * pi, 0.0);
    cairo_fill(cr);
    // A thin dark outline on the outer edge only separates the bezel from the background.
    CairoCanvas::setColour(cr, 0x000000, 0.7);
    cairo_set_line_width(cr, 0.8);
    cairo_arc(cr, cx, cy, outer, 0.0, 2.0 * pi);
    cairo_stroke(cr);
}

void paintSpecular(cairo_t* cr, double cx, double cy, double radius, double alpha) {
    // The highlight is white at `alpha` in the centre and fades to fully transparent at `radius`.
    Gradient::radial(cx, cy, 0.0, cx, cy, radius)
        .stop(0.0, 0xffffff, alpha)
        .stop(1.0, 0xffffff, 0.0)
        .use(cr);
    cairo_arc(cr, cx, cy, radius, 0.0, 2.0 * pi);
    cairo_fill(cr);
}

// Text with a soft glow of its own colour around it.
void showGlowing(cairo_t* cr, const char* text, double x, double y, unsigned rgb) {
    // Rings 3, 2 and 1 each draw eight copies at 10% opacity, offset by half the ring in each
    // direction; ring 3 shifts by 1.5 px. The copies overlap most near the letters, so the glow is
    // densest there.
    for (int ring = 3; ring >= 1; --ring) {
        CairoCanvas::setColour(cr, rgb, 0.10);
        // Stepping by `ring` from -ring to ring gives three positions per axis: -ring, 0 and ring.
        for (int dx = -ring; dx <= ring; dx += ring) {
            for (int dy = -ring; dy <= ring; dy += ring) {
                if (dx == 0 && dy == 0) continue;
                CairoCanvas::showCentredBox(cr, text, x + dx * 0.5, y + dy * 0.5);
            }
        }
    }
    CairoCanvas::setColour(cr, rgb);
    // The sharp text goes last at full opacity, on top of its glow.
    CairoCanvas::showCentredBox(cr, text, x, y);
}

} // namespace

void ButtonArt::paintJewelLamp(cairo_t* cr, double width, double height, bool on) {
    const double cx = width / 2.0;
    const double cy = height / 2.0;
    // A 1 px margin to the frame edge and a 4 px bezel: a 40 x 30 frame gives an outer radius of
    // 14 and a lens of 10.
    const double outer = std::min(width, height) / 2.0 - 1.0;
    const double lens = outer - 4.0;
    cairo_save(cr);
    paintChromeRing(cr, cx, cy, outer, lens);
    // The inner circle of the radial gradient sits up and to the left of centre, so the hot spot
    // of the glass faces the bezel's light.
    Gradient glass = Gradient::radial(cx - lens * 0.2, cy - lens * 0.25, lens * 0.05, cx, cy, lens);
    if (on) glass.stop(0.0, 0xfff2c0).stop(0.35, palette::amber).stop(1.0, palette::amberDeep);
    else glass.stop(0.0, 0x7a5a2c).stop(0.5, palette::amberOff).stop(1.0, 0x1c1208);
    glass.use(cr);
    cairo_arc(cr, cx, cy, lens, 0.0, 2.0 * pi);
    cairo_fill(cr);
    // Facets of the jewel.
    cairo_set_line_width(cr, 0.6);
    CairoCanvas::setColour(cr, on ? 0xffffff : 0x000000, on ? 0.25 : 0.35);
    // Six facet lines at 30, 90, 150 and so on degrees run from 45% to 95% of the lens radius. The
    // circle at 45% joins their inner ends.
    for (int i = 0; i < 6; ++i) {
        const double a = i * pi / 3.0 + pi / 6.0;
        cairo_move_to(cr, cx + lens * 0.45 * std::cos(a), cy + lens * 0.45 * std::sin(a));
        cairo_line_to(cr, cx + lens * 0.95 * std::cos(a), cy + lens * 0.95 * std::sin(a));
        cairo_stroke(cr);
    }
    cairo_arc(cr, cx, cy, lens * 0.45, 0.0, 2.0 * pi);
    cairo_stroke(cr);
    // The highlight sits up and to the left and is brighter when the lamp is lit.
    paintSpecular(cr, cx - lens * 0.35, cy - lens * 0.4, lens * 0.45, on ? 0.8 : 0.45);
    cairo_restore(cr);
}

void ButtonArt::paintLegendSwitch(cairo_t* cr, double width, double height, bool on) {
    cairo_save(cr);
    Gradient::linear(0.0, 0.0, 0.0, height)
        .stop(0.0, 0x6a6e72)
        .stop(1.0, 0x16181a)
        .use(cr);
    CairoCanvas::roundedRectangle(cr, 0.5, 0.5, width - 1.0, height - 1.0, 4.0);
    cairo_fill(cr);
    CairoCanvas::setColour(cr, 0x0b0c0d);
    // The cap is recessed 3 px inside the body.
    CairoCanvas::roundedRectangle(cr, 3.0, 3.0, width - 6.0, height - 6.0, 2.5);
    cairo_fill(cr);
    // The pressed cap sits a little deeper.
    if (on) {
        CairoCanvas::setColour(cr, 0x000000, 0.5);
        // A 1.5 px dark strip along the cap's top edge is the shadow of the pressed cap.
        cairo_rectangle(cr, 3.0, 3.0, width - 6.0, 1.5);
        cairo_fill(cr);
    }
    // The font follows the height up to 9 points: a 24 px frame gives 6.72, and any frame taller
    // than about 32 px stays at 9.
    CairoCanvas::setFont(cr, std::min(9.0, height * 0.28), true);
    // When pressed, both legends drop half a pixel along with the shadow strip.
    const double top = height * 0.36 + (on ? 0.5 : 0.0);
    const double bottom = height * 0.70 + (on ? 0.5 : 0.0);
    if (on) {
        showGlowing(cr, "CLASSIC", width / 2.0, top, palette::amber);
        CairoCanvas::setColour(cr, 0x55514a);
        CairoCanvas::showCentredBox(cr, "POP", width / 2.0, bottom);
    } else {
        CairoCanvas::setColour(cr, 0x55514a);
        CairoCanvas::showCentredBox(cr, "CLASSIC", width / 2.0, top);
        showGlowing(cr, "POP", width / 2.0, bottom, palette::amber);
    }
    // A faint sheen covers the cap's upper half, fading from 12% white at the top to nothing at
    // mid-height.
    Gradient::linear(0.0, 3.0, 0.0, height / 2.0)
        .stop(0.0, 0xffffff, 0.12)
        .stop(1.0, 0xffffff, 0.0)
        .use(cr);
    cairo_rectangle(cr, 3.0, 3.0, width - 6.0, height / 2.0 - 3.0);
    cairo_fill(cr);
    cairo_restore(cr);
}

void ButtonArt::paintToggle(cairo_t* cr, double width, double height, int position, int positions) {
    const double cx = width / 2.0;
    // The pivot sits 4 px below the middle to leave room for the lever rising above it.
    const double cy = height / 2.0 + 4.0;
    cairo_save(cr);
    // Hex nut.
    const double nut = std::min(width, height) * 0.22;
    Gradient::linear(cx - nut, cy - nut, cx + nut, cy + nut)
        .stop(0.0, 0xe8ebee)
        .stop(1.0, 0x50545a)
        .use(cr);
    // Six vertices at 60 degree steps make a hexagon with corner radius `nut`.
    for (int i = 0; i < 6; ++i) {
        const double a = i * pi / 3.0;
        if (i == 0) cairo_move_to(cr, cx + nut * std::cos(a), cy + nut * std::sin(a));
        else cairo_line_to(cr, cx + nut * std::cos(a), cy + nut * std::sin(a));
    }
    cairo_close_path(cr);
    // fill_preserve keeps the hexagon's path, so the outline below strokes the same shape.
    cairo_fill_preserve(cr);
    CairoCanvas::setColour(cr, 0x000000, 0.6);
    cairo_set_line_width(cr, 0.8);
    cairo_stroke(cr);
    CairoCanvas::setColour(cr, 0x1a1a1a);
    cairo_arc(cr, cx, cy, nut * 0.55, 0.0, 2.0 * pi);
    cairo_fill(cr);

    // The lever, seen from the front: thrown to the side it lies long and
    // low; upright it points at the viewer and looks short.
    const double span = positions > 1 ? static_cast<double>(position) / (positions - 1) : 0.5;
    const double side = span * 2.0 - 1.0;
    const double tipX = cx + side * width * 0.36;
    // The tip rises 30% of the height when upright and 12% when fully thrown: for a 40 px frame
    // that is 12 px and 4.8 px above the pivot.
    const double tipY = cy - height * (0.30 - 0.18 * std::fabs(side));
    // The shadow is the same stroke, wider and shifted down and right, drawn before the lever so
    // the lever covers it.
    CairoCanvas::setColour(cr, 0x000000, 0.35);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_width(cr, 5.0);
    cairo_move_to(cr, cx + 1.5, cy + 2.0);
    cairo_line_to(cr, tipX + 2.0, tipY + 3.0);
    cairo_stroke(cr);
    // The gradient runs across x only, light on the left, so the lever reads as a rounded bar.
    Gradient::linear(cx - 3.0, 0.0, cx + 3.0, 0.0)
        .stop(0.0, 0xffffff)
        .stop(1.0, 0x7d8288)
        .use(cr);
    cairo_set_line_width(cr, 4.5);
    cairo_move_to(cr, cx, cy);
    cairo_line_to(cr, tipX, tipY);
    cairo_stroke(cr);
    // The ball tip has its own radial highlight, offset up and to the left.
    Gradient::radial(tipX - 1.5, tipY - 1.5, 0.5, tipX, tipY, 5.0)
        .stop(0.0, 0xffffff)
        .stop(1.0, 0x6d7278)
        .use(cr);
    cairo_arc(cr, tipX, tipY, 5.0, 0.0, 2.0 * pi);
    cairo_fill(cr);
    cairo_restore(cr);
}

void ButtonArt::paintDonatePlate(cairo_t* cr, double width, double height, bool on) {
    cairo_save(cr);
    Gradient plate = Gradient::linear(0.0, 0.0, 0.0, height);
    // When pressed, the plate's gradient runs from dark at the top to light at the bottom, so it
    // looks sunk.
    if (on) plate.stop(0.0, 0x8a6a28).stop(1.0, 0xc9a24c);
    else plate.stop(0.0, 0xf0d486).stop(0.5, palette::brass).stop(1.0, 0x7e6024);
    plate.use(cr);
    CairoCanvas::roundedRectangle(cr, 0.5, 0.5, width - 1.0, height - 1.0, 4.0);
    cairo_fill_preserve(cr);
    CairoCanvas::setColour(cr, 0x2a1e08, 0.9);
    cairo_set_line_width(cr, 1.0);
    cairo_stroke(cr);
    // Engraved letters: a light edge under dark ink.
    CairoCanvas::setFont(cr, height * 0.46, true);
    // When pressed, the lettering moves 1 px right and down with the plate.
    const double shift = on ? 1.0 : 0.0;
    CairoCanvas::setColour(cr, 0xffffff, 0.35);
    // A pale copy 0.8 px lower, then dark ink on top, leaves a light edge under the letters, so
    // they look cut in.
    CairoCanvas::showCentredBox(cr, "\u2665 DONATE", width / 2.0 + shift, height / 2.0 + 0.8 + shift);
    CairoCanvas::setColour(cr, 0x3a2708);
    CairoCanvas::showCentredBox(cr, "\u2665 DONATE", width / 2.0 + shift, height / 2.0 + shift);
    for (double x : {5.0, width - 5.0}) {
        paintSpecular(cr, x, height / 2.0, 2.2, 0.0);
        // Each screw head is a dark dot of radius 1.8, 5 px in from its end of the plate.
        CairoCanvas::setColour(cr, 0x3a2708, 0.8);
        cairo_arc(cr, x, height / 2.0, 1.8, 0.0, 2.0 * pi);
        cairo_fill(cr);
    }
    cairo_restore(cr);
}

void ButtonArt::paintPresetDisplay(cairo_t* cr, double width, double height, bool on) {
    cairo_save(cr);
    // This fill shows as a 1 px rim around the inset display: amber when on, grey when off.
    CairoCanvas::setColour(cr, on ? palette::amberDeep : 0x3c4045);
    CairoCanvas::roundedRectangle(cr, 0.5, 0.5, width - 1.0, height - 1.0, 3.0);
    cairo_fill(cr);
    Gradient::linear(0.0, 1.5, 0.0, height - 1.5)
        .stop(0.0, 0x050607)
        .stop(1.0, 0x17191c)
        .use(cr);
    CairoCanvas::roundedRectangle(cr, 1.5, 1.5, width - 3.0, height - 3.0, 2.0);
    cairo_fill(cr);
    // A small folder mark at the right end says "click to choose".
    CairoCanvas::setColour(cr, on ? palette::amber : palette::letteringDim);
    // The folder glyph is 11 x 8 px, starts 16 px from the right edge and is centred vertically
    // (fy is mid-height minus half its 8 px).
    const double fx = width - 16.0;
    const double fy = height / 2.0 - 4.0;
    cairo_move_to(cr, fx, fy);
    cairo_line_to(cr, fx + 4.0, fy);
    cairo_line_to(cr, fx + 5.5, fy + 1.5);
    cairo_line_to(cr, fx + 11.0, fy + 1.5);
    cairo_line_to(cr, fx + 11.0, fy + 8.0);
    cairo_line_to(cr, fx, fy + 8.0);
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_restore(cr);
}

void ButtonArt::paintSaveKey(cairo_t* cr, double width, double height, bool on) {
    cairo_save(cr);
    // When pressed, the key's gradient flips to dark at the top and lighter at the bottom.
    Gradient::linear(0.0, 0.0, 0.0, height)
        .stop(0.0, on ? 0x222426 : 0x5a5e63)
        .stop(1.0, on ? 0x3a3d40 : 0x1c1e20)
        .use(cr);
    CairoCanvas::roundedRectangle(cr, 0.5, 0.5, width - 1.0, height - 1.0, 3.0);
    cairo_fill_preserve(cr);
    CairoCanvas::setColour(cr, 0x000000, 0.9);
    cairo_set_line_width(cr, 1.0);
    cairo_stroke(cr);
    CairoCanvas::setFont(cr, height * 0.45, true);
    CairoCanvas::setColour(cr, on ? palette::amber : palette::lettering);
    // The label drops half a pixel when pressed and turns amber.
    CairoCanvas::showCentredBox(cr, "SAVE", width / 2.0, height / 2.0 + (on ? 0.5 : 0.0));
    cairo_restore(cr);
}

} // namespace quorvex::tools
