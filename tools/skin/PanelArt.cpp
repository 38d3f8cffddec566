/*
 * Paints the static panel background behind the controls: a brushed plate with bevel and screws,
 * an engraved meter bridge and section frames, and the lettering, scales, slots and ornaments
 * around each control. Positions come from the UI panel by control name through find, so a
 * decoration tied to a control is drawn only when that control is present. Knob and fader scales
 * call KnobArt's pointerAngle and faderCapCentre, so they line up with the frames painted there.
 * Section bounds such as the split at x = 219 are fixed pixels.
 */
#include "tools/skin/PanelArt.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "tools/skin/CairoCanvas.h"
#include "tools/skin/KnobArt.h"
#include "tools/skin/SkinPalette.h"

namespace quorvex::tools {

namespace {

using std::numbers::pi;

struct Box {
    double x, y, width, height;
    double cx() const { return x + width / 2.0; }
    double cy() const { return y + height / 2.0; }
};

// Returns the first control whose name matches exactly. It returns nothing when the panel has no
// control list or no such name, and callers then skip the decoration.
std::optional<Box> find(const qel::ui::UIPanel& panel, const std::string& name) {
    if (!panel.controls) return std::nullopt;
    for (const auto& control : *panel.controls) {
        if (control->name == name) {
            return Box{double(control->x), double(control->y), double(control->width), double(control->height)};
        }
    }
    return std::nullopt;
}

// Deterministic noise for the brushing, so every build draws the same panel.
class Noise {
public:
    // One 64-bit linear congruential step, wrapping modulo 2^64. Shifting off 11 bits keeps 53,
    // and the divisor is 2^53, so the result lies in [0, 1).
    double next() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state >> 11) / 9007199254740992.0;
    }

private:
    // The seed is fixed and each paintBrushedBase call makes a new Noise, so the same width and
    // height always give the same strokes. A different width changes how many draws each row
    // takes, and so shifts every row after the first.
    std::uint64_t state = 0x5eed5eedULL;
};

void paintBrushedBase(cairo_t* cr, double width, double height) {
    Gradient::linear(0.0, 0.0, 0.0, height).stop(0.0, palette::panelTop).stop(1.0, palette::panelBottom).use(cr);
    cairo_paint(cr);

    Noise noise;
    cairo_set_line_width(cr, 1.0);
    // One pass per pixel row: strokes are 20 to 160 pixels long with gaps of up to 10, and each is
    // light or dark at alpha 0.015 to 0.045. Each row starts up to 20 pixels left of the edge so
    // the rows do not line up. Adding 0.5 to y centres the 1-pixel line on the row so it stays
    // crisp.
    for (int y = 0; y < static_cast<int>(height); ++y) {
        double x = -20.0 * noise.next();
        while (x < width) {
            const double length = 20.0 + 140.0 * noise.next();
            const bool light = noise.next() < 0.5;
            CairoCanvas::setColour(cr, light ? 0xffffff : 0x000000, 0.015 + 0.03 * noise.next());
            cairo_move_to(cr, x, y + 0.5);
            cairo_line_to(cr, x + length, y + 0.5);
            cairo_stroke(cr);
            x += length + 10.0 * noise.next();
        }
    }
}

// An engraved line: a dark cut with a light lower edge.
void engraveLine(cairo_t* cr, double x0, double y0, double x1, double y1) {
    cairo_set_line_width(cr, 1.0);
    CairoCanvas::setColour(cr, palette::engravingDark, 0.9);
    cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, x1, y1);
    cairo_stroke(cr);
    CairoCanvas::setColour(cr, palette::engravingLight, 0.7);
    cairo_move_to(cr, x0 + 1.0, y0 + 1.0);
    cairo_line_to(cr, x1 + 1.0, y1 + 1.0);
    cairo_stroke(cr);
}

// Here the light frame goes first and the dark one is stroked over it, so where they overlap the
// dark cut wins and light shows only on the lower-right edge.
void engraveFrame(cairo_t* cr, double x, double y, double width, double height) {
    cairo_set_line_width(cr, 1.0);
    CairoCanvas::setColour(cr, palette::engravingLight, 0.7);
    CairoCanvas::roundedRectangle(cr, x + 1.0, y + 1.0, width, height, 6.0);
    cairo_stroke(cr);
    CairoCanvas::setColour(cr, palette::engravingDark, 0.9);
    CairoCanvas::roundedRectangle(cr, x, y, width, height, 6.0);
    cairo_stroke(cr);
}

// angle is the slot direction in radians from the +x axis. The slot runs 3.2 pixels either side of
// the centre across the head, whose radius is 4.
void paintScrew(cairo_t* cr, double cx, double cy, double angle) {
    Gradient::linear(cx - 4.0, cy - 4.0, cx + 4.0, cy + 4.0)
        .stop(0.0, 0xd9dbde)
        .stop(1.0, 0x4c4f54)
        .use(cr);
    cairo_arc(cr, cx, cy, 4.0, 0.0, 2.0 * pi);
    cairo_fill(cr);
    CairoCanvas::setColour(cr, 0x000000, 0.8);
    cairo_set_line_width(cr, 0.7);
    cairo_arc(cr, cx, cy, 4.0, 0.0, 2.0 * pi);
    cairo_stroke(cr);
    cairo_set_line_width(cr, 1.2);
    cairo_move_to(cr, cx - 3.2 * std::cos(angle), cy - 3.2 * std::sin(angle));
    cairo_line_to(cr, cx + 3.2 * std::cos(angle), cy + 3.2 * std::sin(angle));
    cairo_stroke(cr);
}

void letter(cairo_t* cr, const std::string& text, double size, double x, double y, unsigned colour = palette::lettering) {
    CairoCanvas::setFont(cr, size, true);
    CairoCanvas::setColour(cr, colour);
    CairoCanvas::showCentred(cr, text, x, y);
}

// The ticks around a knob at KnobArt's pointer angles, with end labels.
void paintKnobScale(cairo_t* cr, const Box& knob, const std::string& low, const std::string& high) {
    // The knob's width is used as its diameter, and the ticks start 2 pixels outside it. For a
    // 50-pixel knob the radius is 27, majors reach 33 and minors 31. The labels at radius 39 land,
    // for -135 degrees, about 27.6 left of and 27.6 below the centre.
    const double radius = knob.width / 2.0 + 2.0;
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    // Eleven ticks at positions 0, 0.1 ... 1; the two ends and the middle (0, 0.5 and 1) are the
    // longer, bolder majors.
    for (int i = 0; i <= 10; ++i) {
        const double angle = KnobArt::pointerAngle(i / 10.0);
        const bool major = i == 0 || i == 5 || i == 10;
        const double outer = radius + (major ? 6.0 : 4.0);
        CairoCanvas::setColour(cr, palette::lettering, major ? 1.0 : 0.75);
        cairo_set_line_width(cr, major ? 1.6 : 1.0);
        cairo_move_to(cr, knob.cx() + radius * std::sin(angle), knob.cy() - radius * std::cos(angle));
        cairo_line_to(cr, knob.cx() + outer * std::sin(angle), knob.cy() - outer * std::cos(angle));
        cairo_stroke(cr);
    }
    CairoCanvas::setFont(cr, 7.5, true);
    CairoCanvas::setColour(cr, palette::letteringDim);
    const double labelRadius = radius + 12.0;
    const double a0 = KnobArt::pointerAngle(0.0);
    const double a1 = KnobArt::pointerAngle(1.0);
    CairoCanvas::showCentredBox(cr, low, knob.cx() + labelRadius * std::sin(a0), knob.cy() - labelRadius * std::cos(a0));
    CairoCanvas::showCentredBox(cr, high, knob.cx() + labelRadius * std::sin(a1), knob.cy() - labelRadius * std::cos(a1));
}

// A recessed mounting ring under a round button.
void paintMountingRing(cairo_t* cr, const Box& button) {
    // The ring reaches 2.5 pixels past the button. The shadow is 0.7 black at r - 3 and fades to
    // clear at r, and Cairo's default gradient padding keeps it at 0.7 inside r - 3.
    const double r = button.width / 2.0 + 2.5;
    Gradient::radial(button.cx(), button.cy(), r - 3.0, button.cx(), button.cy(), r)
        .stop(0.0, 0x000000, 0.7)
        .stop(1.0, 0x000000, 0.0)
        .use(cr);
    cairo_arc(cr, button.cx(), button.cy(), r, 0.0, 2.0 * pi);
    cairo_fill(cr);
}

void paintFaderSlot(cairo_t* cr, const Box& fader) {
    const double cx = fader.cx();
    // The slot spans the cap's travel plus 12 pixels at each end: for a fader at y 300 with height
    // 200 it runs from 310 to 490.
    const double top = fader.y + KnobArt::faderCapCentre(fader.height, 1.0) - 12.0;
    const double bottom = fader.y + KnobArt::faderCapCentre(fader.height, 0.0) + 12.0;
    CairoCanvas::setColour(cr, 0x000000);
    CairoCanvas::roundedRectangle(cr, cx - 3.5, top, 7.0, bottom - top, 3.0);
    cairo_fill(cr);
    CairoCanvas::setColour(cr, palette::engravingLight, 0.8);
    cairo_set_line_width(cr, 1.0);
    cairo_move_to(cr, cx - 3.0, bottom + 0.5);
    cairo_line_to(cr, cx + 3.0, bottom + 0.5);
    cairo_stroke(cr);
}

// Fader marks: the gain is twice the value, so 0 dB sits at the middle.
void paintFaderScale(cairo_t* cr, const std::optional<Box>& left, const std::optional<Box>& right) {
    struct Mark {
        double value;
        const char* label;
    };
    // +6 dB (gain about 2) sits at 1.0, 0 dB at 0.5, -6 at 0.25 and -12 at 0.125, and the
    // unlabelled 0.0625 is -18 dB. The unlabelled plus and minus 3 dB ticks fall at about 0.706
    // and 0.354.
    const Mark marks[] = {{1.0, "+6"},       {std::pow(10.0, 3.0 / 20.0) / 2.0, nullptr}, {0.5, "0"},
                          {std::pow(10.0, -3.0 / 20.0) / 2.0, nullptr}, {0.25, "-6"}, {0.125, "-12"},
                          {0.0625, nullptr}, {0.0, "-\u221E"}};
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    for (const Mark& mark : marks) {
        const double length = mark.label != nullptr ? 7.0 : 4.0;
        cairo_set_line_width(cr, mark.label != nullptr ? 1.4 : 1.0);
        CairoCanvas::setColour(cr, palette::lettering, mark.label != nullptr ? 1.0 : 0.7);
        // Ticks go on both sides of every fader present, starting 24 pixels from its centre line,
        // 3 beyond the 42-pixel cap's edge, and running outward.
        for (const auto& fader : {left, right}) {
            if (!fader) continue;
            const double y = fader->y + KnobArt::faderCapCentre(fader->height, mark.value);
            for (double side : {-1.0, 1.0}) {
                const double x0 = fader->cx() + side * 24.0;
                cairo_move_to(cr, x0, y);
                cairo_line_to(cr, x0 + side * length, y);
                cairo_stroke(cr);
            }
        }
        // Labels need both faders: they are centred between the two, at the y computed from the
        // left fader.
        if (mark.label != nullptr && left && right) {
            const double y = left->y + KnobArt::faderCapCentre(left->height, mark.value);
            CairoCanvas::setFont(cr, 7.5, true);
            CairoCanvas::setColour(cr, palette::lettering);
            CairoCanvas::showCentredBox(cr, mark.label, (left->cx() + right->cx()) / 2.0, y);
        }
    }
}

// A small triode behind glass between the meters, its heater aglow.
void paintTube(cairo_t* cr, double cx, double top) {
    const double w = 26.0;
    const double h = 62.0;
    Gradient::radial(cx, top + h * 0.6, 2.0, cx, top + h * 0.6, 34.0)
        .stop(0.0, 0xff8c26, 0.35)
        .stop(1.0, 0xff731a, 0.0)
        .use(cr);
    cairo_arc(cr, cx, top + h * 0.6, 34.0, 0.0, 2.0 * pi);
    cairo_fill(cr);
    // Plates and the glowing heater.
    CairoCanvas::setColour(cr, 0x55595e);
    cairo_rectangle(cr, cx - 8.0, top + 18.0, 5.0, 28.0);
    cairo_rectangle(cr, cx + 3.0, top + 18.0, 5.0, 28.0);
    cairo_fill(cr);
    CairoCanvas::setColour(cr, palette::amber);
    cairo_set_line_width(cr, 1.6);
    cairo_move_to(cr, cx - 1.0, top + 20.0);
    cairo_line_to(cr, cx - 1.0, top + 44.0);
    cairo_move_to(cr, cx + 1.0, top + 20.0);
    cairo_line_to(cr, cx + 1.0, top + 44.0);
    cairo_stroke(cr);
    // Glass envelope with its getter flash at the top.
    cairo_new_path(cr);
    cairo_move_to(cr, cx - w / 2.0, top + h);
    cairo_line_to(cr, cx - w / 2.0, top + 12.0);
    cairo_curve_to(cr, cx - w / 2.0, top - 2.0, cx + w / 2.0, top - 2.0, cx + w / 2.0, top + 12.0);
    cairo_line_to(cr, cx + w / 2.0, top + h);
    cairo_close_path(cr);
    CairoCanvas::setColour(cr, 0xffffff, 0.08);
    cairo_fill_preserve(cr);
    CairoCanvas::setColour(cr, 0xd8e0e8, 0.55);
    cairo_set_line_width(cr, 1.0);
    cairo_stroke(cr);
    CairoCanvas::setColour(cr, 0x8a8f96, 0.5);
    // Angles from pi to 2 pi pass through three-halves pi, which points up on screen, so this is
    // the upper half disc from top to top + 7.
    cairo_arc(cr, cx, top + 7.0, 7.0, pi, 2.0 * pi);
    cairo_fill(cr);
    // Base.
    CairoCanvas::setColour(cr, 0x111111);
    CairoCanvas::roundedRectangle(cr, cx - w / 2.0 - 2.0, top + h, w + 4.0, 8.0, 2.0);
    cairo_fill(cr);
}

void paintPilotLamp(cairo_t* cr, double cx, double cy) {
    // The outer glow fades from 0.45 to clear over 12 pixels. The 5-pixel lens has its hot spot
    // 1.5 pixels up and left, and a bright ring of radius 6 frames it.
    Gradient::radial(cx, cy, 2.0, cx, cy, 12.0)
        .stop(0.0, 0xff331a, 0.45)
        .stop(1.0, 0xff331a, 0.0)
        .use(cr);
    cairo_arc(cr, cx, cy, 12.0, 0.0, 2.0 * pi);
    cairo_fill(cr);
    Gradient::radial(cx - 1.5, cy - 1.5, 0.5, cx, cy, 5.0)
        .stop(0.0, 0xffd9bf)
        .stop(0.4, 0xf22614)
        .stop(1.0, 0x730505)
        .use(cr);
    cairo_arc(cr, cx, cy, 5.0, 0.0, 2.0 * pi);
    cairo_fill(cr);
    CairoCanvas::setColour(cr, 0xc0c4c8);
    cairo_set_line_width(cr, 1.5);
    cairo_arc(cr, cx, cy, 6.0, 0.0, 2.0 * pi);
    cairo_stroke(cr);
}

} // namespace

void PanelArt::paint(cairo_t* cr, double width, double height, const qel::ui::UIPanel& panel) {
    // The outer save/restore returns the caller's source, line cap, width and font. Order matters
    // because each layer is painted over the ones before it.
    cairo_save(cr);
    paintBrushedBase(cr, width, height);

    // Bevelled edge of the front plate.
    cairo_set_line_width(cr, 1.0);
    // Light runs along the top and left edges and dark along the right and bottom, each on the
    // half pixel so that a single pixel row or column is lit.
    CairoCanvas::setColour(cr, 0xffffff, 0.18);
    cairo_move_to(cr, 0.5, height);
    cairo_line_to(cr, 0.5, 0.5);
    cairo_line_to(cr, width, 0.5);
    cairo_stroke(cr);
    CairoCanvas::setColour(cr, 0x000000, 0.6);
    cairo_move_to(cr, width - 0.5, 0.0);
    cairo_line_to(cr, width - 0.5, height - 0.5);
    cairo_line_to(cr, 0.0, height - 0.5);
    cairo_stroke(cr);

    // Meter bridge: a darker recess the two meters sit in.
    Gradient::linear(0.0, 4.0, 0.0, 180.0)
        .stop(0.0, 0x000000, 0.55)
        .stop(1.0, 0x000000, 0.35)
        .use(cr);
    CairoCanvas::roundedRectangle(cr, 18.0, 5.0, width - 36.0, 175.0, 8.0);
    cairo_fill(cr);
    engraveFrame(cr, 18.0, 5.0, width - 36.0, 175.0);

    const auto vuLeft = find(panel, "VUL");
    const auto vuRight = find(panel, "VUR");
    CairoCanvas::setFont(cr, 13.0, true);
    CairoCanvas::setColour(cr, palette::lettering);
    // The L sits 9 pixels left of the left meter, or at x = 10 if that would bring it within 9
    // pixels of the edge. The R mirrors this against the right edge.
    if (vuLeft) CairoCanvas::showCentredBox(cr, "L", vuLeft->x - 9.0 < 9.0 ? 10.0 : vuLeft->x - 9.0, vuLeft->cy());
    if (vuRight) CairoCanvas::showCentredBox(cr, "R", std::min(width - 10.0, vuRight->x + vuRight->width + 9.0), vuRight->cy());
    if (vuLeft && vuRight) {
        // This is the midpoint of the gap between the meters: with VUL at x 30 and width 160, and
        // VUR at x 250, the tube is centred on 220.
        const double cx = (vuLeft->x + vuLeft->width + vuRight->x) / 2.0;
        paintTube(cr, cx, 30.0);
        letter(cr, "STEREO", 7.0, cx, 124.0, palette::letteringDim);
        letter(cr, "TUBE", 7.0, cx, 134.0, palette::letteringDim);
        letter(cr, "CONSOLE", 7.0, cx, 144.0, palette::letteringDim);
    }

    // Two sections: the channel strips and the master section.
    const double split = 219.0;
    // The left frame spans x 6 to 213 and the right one x 224 to width - 6, both from y 184 to
    // 656.
    engraveFrame(cr, 6.0, 184.0, split - 12.0, 472.0);
    engraveFrame(cr, split + 5.0, 184.0, width - split - 11.0, 472.0);

    const auto highL = find(panel, "HighL");
    const auto highR = find(panel, "HighR");
    if (highL) letter(cr, "LEFT", 8.0, highL->cx(), 199.0);
    if (highR) letter(cr, "RIGHT", 8.0, highR->cx(), 199.0);

    struct Row {
        const char* left;
        const char* right;
        const char* title;
        const char* subtitle;
        const char* low;
        const char* high;
    };
    const Row knobRows[] = {{"HighL", "HighR", "HIGH", "SHELF", "-10", "+10"},
                            {"PeakL", "PeakR", "PEAK", "5 kHz", "-10", "+10"},
                            {"BassL", "BassR", "BASS", "500 Hz", "-10", "+10"},
                            {"InputGainL", "InputGainR", "INPUT", "GAIN", "-\u221E", "+24"}};
    // Title and subtitle are centred between the pair at the left knob's centre height, so both
    // knobs of a row are taken to share a y.
    for (const Row& row : knobRows) {
        const auto left = find(panel, row.left);
        const auto right = find(panel, row.right);
        if (left) paintKnobScale(cr, *left, row.low, row.high);
        if (right) paintKnobScale(cr, *right, row.low, row.high);
        if (left && right) {
            const double cx = (left->cx() + right->cx()) / 2.0;
            letter(cr, row.title, 9.5, cx, left->cy() + 1.0);
            letter(cr, row.subtitle, 6.5, cx, left->cy() + 11.0, palette::letteringDim);
        }
    }
    // Separators between the rows, halfway between neighbouring controls.
    const char* rowOrder[] = {"HighL", "PeakL", "BassL", "ClassicPopL", "BassLiftL", "InputGainL"};
    // Walks neighbouring pairs in the left column, top to bottom. A square control wider than 40
    // counts as a knob and gets 20 pixels of room below and 8 above; other controls get 2. For an
    // upper knob at y 200 with height 50 and a lower knob at y 300, the edges are 270 and 292 and
    // the line goes at 281.5. Gaps under 4 pixels get no line.
    for (std::size_t i = 0; i + 1 < std::size(rowOrder); ++i) {
        const auto upper = find(panel, rowOrder[i]);
        const auto lower = find(panel, rowOrder[i + 1]);
        if (!upper || !lower) continue;
        const bool upperIsKnob = upper->width == upper->height && upper->width > 40.0;
        const bool lowerIsKnob = lower->width == lower->height && lower->width > 40.0;
        const double upperEdge = upper->y + upper->height + (upperIsKnob ? 20.0 : 2.0);
        const double lowerEdge = lower->y - (lowerIsKnob ? 8.0 : 2.0);
        if (lowerEdge - upperEdge < 4.0) continue;
        engraveLine(cr, 16.0, std::floor((upperEdge + lowerEdge) / 2.0) + 0.5, split - 16.0,
                    std::floor((upperEdge + lowerEdge) / 2.0) + 0.5);
    }

    const auto liftL = find(panel, "BassLiftL");
    const auto liftR = find(panel, "BassLiftR");
    if (liftL) paintMountingRing(cr, *liftL);
    if (liftR) paintMountingRing(cr, *liftR);
    if (liftL && liftR) {
        const double cx = (liftL->cx() + liftR->cx()) / 2.0;
        letter(cr, "BASS", 9.0, cx, liftL->cy() - 1.0);
        letter(cr, "LIFT", 9.0, cx, liftL->cy() + 9.0);
    }
    const auto popL = find(panel, "ClassicPopL");
    const auto popR = find(panel, "ClassicPopR");
    if (popL && popR) {
        const double cx = (popL->x + popL->width + popR->x) / 2.0;
        letter(cr, "TONE", 6.5, cx, popL->cy() + 2.5, palette::letteringDim);
    }

    // Master section.
    const auto mix = find(panel, "Mix");
    if (mix) {
        paintKnobScale(cr, *mix, "DRY", "WET");
        letter(cr, "MIX", 9.5, mix->cx(), mix->y - 14.0);
    }
    const auto mode = find(panel, "Mode");
    if (mode) {
        // MODE shares MIX's title height when there is a mix knob; otherwise it sits 20 pixels
        // above the switch.
        letter(cr, "MODE", 9.5, mode->cx(), mix ? mix->y - 14.0 : mode->y - 20.0);
        const char* positions[] = {"MONO", "DUAL", "LINK"};
        for (int i = 0; i < 3; ++i) {
            // The three labels sit 4 pixels in from the left edge, at the centre, and 4 pixels in
            // from the right; for a 60-pixel switch that is offsets 4, 30 and 56.
            letter(cr, positions[i], 6.5, mode->x + 4.0 + i * (mode->width - 8.0) / 2.0, mode->y - 4.0, palette::letteringDim);
        }
    }
    const auto outL = find(panel, "OutL");
    const auto outR = find(panel, "OutR");
    if (outL) paintFaderSlot(cr, *outL);
    if (outR) paintFaderSlot(cr, *outR);
    paintFaderScale(cr, outL, outR);
    if (outL) letter(cr, "OUT L", 8.0, outL->cx(), outL->y + outL->height + 11.0);
    if (outR) letter(cr, "OUT R", 8.0, outR->cx(), outR->y + outR->height + 11.0);

    const auto donate = find(panel, "DonateButton");
    if (donate) {
        // The lamp's x is tied to the section split, not to the button; only its height follows
        // the button.
        paintPilotLamp(cr, split + 28.0, donate->y + 12.0);
        letter(cr, "PILOT", 6.0, split + 28.0, donate->y + 32.0, palette::letteringDim);
    }

    // Maker's plate at the bottom left, where the version tooltip lives.
    CairoCanvas::setFont(cr, 19.0, true);
    CairoCanvas::setColour(cr, palette::lettering);
    cairo_move_to(cr, 22.0, 684.0);
    cairo_show_text(cr, "QUORVEX");
    double x, y;
    // cairo_show_text leaves the current point at the end of the text, so the smaller word starts
    // 5 pixels after the large one, whatever the large one's width.
    cairo_get_current_point(cr, &x, &y);
    CairoCanvas::setFont(cr, 10.0, true);
    CairoCanvas::setColour(cr, palette::amber);
    cairo_move_to(cr, x + 5.0, 684.0);
    cairo_show_text(cr, "FREE");
    CairoCanvas::setFont(cr, 6.5, true);
    CairoCanvas::setColour(cr, palette::letteringDim);
    cairo_move_to(cr, 23.0, 695.0);
    cairo_show_text(cr, "VELLMOOR  \u00B7  STEREO TUBE CONSOLE PREAMP");

    paintScrew(cr, 9.0, 9.0, 0.4);
    paintScrew(cr, width - 9.0, 9.0, 1.2);
    paintScrew(cr, 9.0, height - 9.0, 2.1);
    paintScrew(cr, width - 9.0, height - 9.0, 0.9);
    cairo_restore(cr);
}

} // namespace quorvex::tools
