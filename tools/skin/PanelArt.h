#pragma once

#include <cairo.h>

#include "engine/ui/UIPanel.h"

namespace quorvex::tools {

// The panel behind the controls ("background.png"): a dark brushed console
// front with screws, the meter bridge, engraved section frames, and the
// silk-screened lettering and scales placed around the controls where the
// UI description puts them (a control the panel does not declare simply
// gets no lettering). The scales match the controls' art: knob ticks where
// KnobArt points, fader marks where KnobArt's cap stops.
class PanelArt {
public:
    static void paint(cairo_t* cr, double width, double height, const qel::ui::UIPanel& panel);
};

} // namespace quorvex::tools
