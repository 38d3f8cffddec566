#pragma once

#include <cairo.h>

namespace quorvex::tools {

// The rotary and sliding controls, one animation frame at a time. Each
// painter draws into the frame whose top-left corner is the current origin;
// `position` runs from 0 (the control's minimum, first frame) to 1 (its
// maximum, last frame). Frames are transparent around the control so the
// panel's engraved scales show through.
class KnobArt {
public:
    // Pointer angle in radians clockwise from twelve o'clock: -135 degrees at
    // 0, +135 degrees at 1.
    static double pointerAngle(double position);

    // The channel knobs ("chicken.png"): a black bakelite chicken-head knob
    // with a cream pointer line.
    static void paintChickenHead(cairo_t* cr, double size, double position);
    // The mix knob ("vintage.png"): a knurled black knob over a turning
    // aluminium skirt with a black index line.
    static void paintVintage(cairo_t* cr, double size, double position);
    // The output faders ("big-slider.png"): a fader cap riding up its slot,
    // bottom at 0, top at 1.
    static void paintFaderCap(cairo_t* cr, double width, double height, double position);
    // The cap's vertical centre for a position, in frame pixels: where the
    // panel draws the slot and its scale.
    static double faderCapCentre(double height, double position);
};

} // namespace quorvex::tools
