#pragma once

#include <cairo.h>

namespace quorvex::tools {

// The VU meter ("VU.png"): a backlit cream card in a black bezel with a
// decibel scale, and a needle that sweeps it. The card marks each decibel
// where the plug-in's meter value puts it, so the needle reads true: the
// meter value is linear in the signal's amplitude, as a VU meter's is.
// Painters draw one frame at the current origin; `value` is the meter
// value 0..1 the frame shows.
class MeterArt {
public:
    // Meter value at which a steady signal reads `decibels` on the card.
    static double valueForDecibels(double decibels);
    // Needle angle in radians clockwise from twelve o'clock: -42 degrees at
    // 0, +42 degrees at 1.
    static double needleAngle(double value);

    static void paint(cairo_t* cr, double size, double value);

private:
    static void paintCard(cairo_t* cr, double k);
    static void paintNeedle(cairo_t* cr, double k, double value);
    static void paintCover(cairo_t* cr, double k);
};

} // namespace quorvex::tools
