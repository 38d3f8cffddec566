#pragma once

#include <cairo.h>

#include <string>
#include <vector>

#include "engine/ui/UIConfigParser.h"
#include "tools/skin/SkinCatalog.h"

namespace quorvex::tools {

// Draws every image of the editor's skin (SkinCatalog) for a UI description
// and writes them as PNG files into a folder, the bundle's Resources.
class SkinGenerator {
public:
    // Reads a UI description document; std::runtime_error when it cannot be read.
    static qel::ui::UIPanelList readDescription(const std::string& path);

    // Writes every image into `folder` (which must exist) and returns their
    // paths. std::runtime_error for an image without artwork or a file that
    // cannot be written.
    static std::vector<std::string> writeAll(const qel::ui::UIPanelList& panels, const std::string& folder);

    // Paints one frame of a catalogued image at the current origin.
    static void paintFrame(cairo_t* cr, const SkinImage& image, int frame, const qel::ui::UIPanel& panel);
};

} // namespace quorvex::tools
