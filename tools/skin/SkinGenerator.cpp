/*
 * Turns a UI description into the skin's PNG files. readDescription parses the document and
 * rewraps parser errors with the file path. writeAll takes the catalogue from SkinCatalog and
 * gives each image one canvas as tall as its whole strip. It paints every frame into its own band
 * and then writes the canvas as a PNG. paintFrame picks a painter by image name and hands it
 * either a 0..1 position, an on flag, or the raw frame index.
 */
#include "tools/skin/SkinGenerator.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "engine/core/QELException.h"
#include "tools/skin/ButtonArt.h"
#include "tools/skin/CairoCanvas.h"
#include "tools/skin/KnobArt.h"
#include "tools/skin/MeterArt.h"
#include "tools/skin/PanelArt.h"

namespace quorvex::tools {

qel::ui::UIPanelList SkinGenerator::readDescription(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("cannot open " + path);
    try {
        qel::ui::UIConfigParser parser;
        return *parser.parse(file);
    } catch (const qel::QELException& e) {
        // Parser failures are rethrown as runtime_error prefixed with the path, so callers handle
        // a single exception type.
        throw std::runtime_error(path + ": " + e.getMessage());
    }
}

void SkinGenerator::paintFrame(cairo_t* cr, const SkinImage& image, int frame, const qel::ui::UIPanel& panel) {
    const double w = image.width;
    const double h = image.frameHeight;
    // Position spreads frames evenly over 0..1: with 101 frames, frame 50 gives 50/100 = 0.5; a
    // single-frame image gets 0.
    const double position = image.frames > 1 ? static_cast<double>(frame) / (image.frames - 1) : 0.0;
    // For two-frame images, frame 1 is the lower half, the "on" picture.
    const bool on = frame == 1;
    const std::string& name = image.name;
    // First match wins, so an image named like the panel background always gets the panel art.
    if (name == panel.background) PanelArt::paint(cr, w, h, panel);
    else if (name == "chicken.png") KnobArt::paintChickenHead(cr, std::min(w, h), position);
    else if (name == "vintage.png") KnobArt::paintVintage(cr, std::min(w, h), position);
    else if (name == "big-slider.png") KnobArt::paintFaderCap(cr, w, h, position);
    else if (name == "VU.png") MeterArt::paint(cr, std::min(w, h), position);
    else if (name == "bass-lift.png") ButtonArt::paintJewelLamp(cr, w, h, on);
    else if (name == "classic-pop.png") ButtonArt::paintLegendSwitch(cr, w, h, on);
    else if (name == "Horizontal3PSwitch.png") ButtonArt::paintToggle(cr, w, h, frame, image.frames);
    else if (name == SkinCatalog::donateImage) ButtonArt::paintDonatePlate(cr, w, h, on);
    else if (name == SkinCatalog::presetDisplayImage) ButtonArt::paintPresetDisplay(cr, w, h, on);
    else if (name == SkinCatalog::presetSaveImage) ButtonArt::paintSaveKey(cr, w, h, on);
    else
        throw std::runtime_error("no artwork for image " + name +
                                 ": reuse an image the skin draws, or add its painter to "
                                 "SkinGenerator::paintFrame (tools/skin/SkinGenerator.cpp)");
}

std::vector<std::string> SkinGenerator::writeAll(const qel::ui::UIPanelList& panels, const std::string& folder) {
    std::vector<std::string> written;
    for (const SkinImage& image : SkinCatalog::imagesFor(panels)) {
        CairoCanvas canvas(image.width, image.height());
        for (int frame = 0; frame < image.frames; ++frame) {
            cairo_t* cr = canvas.context();
            // Save and restore keep each frame's clip and translation from stacking onto the next
            // frame.
            cairo_save(cr);
            // The clip limits a painter to its band; with frameHeight 20, frame 1 may draw only on
            // rows 20 to 40.
            cairo_rectangle(cr, 0.0, frame * image.frameHeight, image.width, image.frameHeight);
            cairo_clip(cr);
            cairo_translate(cr, 0.0, frame * image.frameHeight);
            paintFrame(cr, image, frame, *panels.front());
            cairo_restore(cr);
        }
        const std::string path = folder + "/" + image.name;
        canvas.writePng(path);
        written.push_back(path);
    }
    return written;
}

} // namespace quorvex::tools
