#pragma once

#include <cairo.h>

namespace quorvex::tools {

// Buttons and switches, one frame at a time at the current origin. On/off
// buttons have two frames, off (upper) then on (lower).
class ButtonArt {
public:
    // Bass lift ("bass-lift.png"): an amber jewel lamp in a chrome bezel,
    // dark when off, glowing when on.
    static void paintJewelLamp(cairo_t* cr, double width, double height, bool on);
    // Classic/pop ("classic-pop.png"): a lit two-legend push switch; the
    // legend of the active setting glows ("CLASSIC" when on, "POP" when off).
    static void paintLegendSwitch(cairo_t* cr, double width, double height, bool on);
    // The mode switch ("Horizontal3PSwitch.png"): a chrome bat-handle toggle
    // thrown left, up or right for positions 0, 1, 2 of `positions`.
    static void paintToggle(cairo_t* cr, double width, double height, int position, int positions);
    // The donate button: an engraved brass plate, pressed when on.
    static void paintDonatePlate(cairo_t* cr, double width, double height, bool on);
    // The preset strip's name window: a recessed dark display for the name
    // label, rimmed in amber when on.
    static void paintPresetDisplay(cairo_t* cr, double width, double height, bool on);
    // The preset strip's save key.
    static void paintSaveKey(cairo_t* cr, double width, double height, bool on);
};

} // namespace quorvex::tools
