#pragma once

#include <string>
#include <vector>

#include "engine/ui/UIConfigParser.h"

namespace quorvex::tools {

// One image of the editor's skin: a vertical strip of `frames` pictures of
// width x frameHeight pixels (one picture for still images).
struct SkinImage {
    std::string name;
    int width = 0;
    int frameHeight = 0;
    int frames = 1;

    int height() const { return frameHeight * frames; }
};

// Which images the editor loads and at which sizes, worked out from the UI
// description, so the skin always fits the panel it is drawn for:
// - the first panel's background at the window size;
// - per control image: an animation strip of `animationFrames` pictures of
//   the control's size for knobs and meters ("CAnimKnob", "QELVUMeter",
//   "CVerticalSwitch"), two halves for "COnOffButton" (off above, on below),
//   NumberOfImages pictures of HeightOfOneImage pixels for
//   "CHorizontalSwitch" and "QELRotaryAnimSwitch";
// - the images the editor's own views carry: the donate button's and the
//   preset strip's two buttons (two halves each).
// Controls sharing an image must agree on its size.
class SkinCatalog {
public:
    static constexpr int windowWidth = 440;
    static constexpr int windowHeight = 700;
    static constexpr int animationFrames = 101;

    static constexpr const char* donateImage = "donate.png";
    static constexpr int donateWidth = 100;
    static constexpr int donateHeight = 24;
    static constexpr const char* presetDisplayImage = "presets_display_background.png";
    static constexpr int presetDisplayWidth = 150;
    static constexpr const char* presetSaveImage = "presets_save_button.png";
    static constexpr int presetSaveWidth = 40;
    static constexpr int presetButtonHeight = 20;

    // Throws std::runtime_error for a description without a panel, a control
    // type it cannot size, a control without a usable size, or two sizes for
    // one image.
    static std::vector<SkinImage> imagesFor(const qel::ui::UIPanelList& panels);

    // The names of `images` that `folder` does not hold as PNG files (a
    // missing file, a folder, or a file that does not start as a PNG
    // image does), in catalogue order.
    static std::vector<std::string> missingFrom(const std::string& folder, const std::vector<SkinImage>& images);
};

} // namespace quorvex::tools
