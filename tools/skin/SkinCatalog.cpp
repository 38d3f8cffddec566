/*
 * Works out which skin images a UI description needs and at what sizes, and checks whether a
 * folder already holds them as PNG files. imagesFor starts with the first panel's background at
 * the window size. It then adds one image per control, sized by controlImage or, for the donate
 * button, by the class constants. It ends with the two preset-strip images. Every entry passes
 * through add, which keeps one entry per name and throws on a size clash. missingFrom reads only
 * the first bytes of each listed file.
 */
#include "tools/skin/SkinCatalog.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string_view>

namespace quorvex::tools {

namespace {

// Rejects a non-positive size; a repeated name with identical size is skipped so the first
// occurrence keeps its place, while a differing size throws.
void add(std::vector<SkinImage>& images, const SkinImage& image) {
    if (image.width <= 0 || image.frameHeight <= 0 || image.frames <= 0) {
        throw std::runtime_error("image " + image.name + " has no usable size");
    }
    for (const SkinImage& known : images) {
        if (known.name != image.name) continue;
        if (known.width != image.width || known.frameHeight != image.frameHeight || known.frames != image.frames) {
            throw std::runtime_error("image " + image.name + " is used at two sizes");
        }
        return;
    }
    images.push_back(image);
}

// Frame layout follows the control type; for example a 50x50 "CAnimKnob" becomes a 50-wide strip
// of 101 frames of 50 pixels, 5050 pixels tall.
SkinImage controlImage(const qel::ui::UIControl& control) {
    const std::string& type = control.controlType;
    if (type == "CAnimKnob" || type == "QELVUMeter" || type == "CVerticalSwitch") {
        return {control.image, control.width, control.height, SkinCatalog::animationFrames};
    }
    if (type == "COnOffButton") return {control.image, control.width, control.height, 2};
    if (type == "CHorizontalSwitch" || type == "QELRotaryAnimSwitch") {
        const double frameHeight = control.heightOfOneImage;
        // Frame height must be a positive whole number: 20.5 fails because its floor is 20, so no
        // strip is built from a fractional height.
        if (control.numberOfImages <= 0 || frameHeight <= 0.0 || frameHeight != std::floor(frameHeight)) {
            throw std::runtime_error("control " + control.name + " needs NumberOfImages and a whole HeightOfOneImage");
        }
        return {control.image, control.width, static_cast<int>(frameHeight), control.numberOfImages};
    }
    throw std::runtime_error("no skin for control type " + type + " of " + control.name);
}

} // namespace

std::vector<SkinImage> SkinCatalog::imagesFor(const qel::ui::UIPanelList& panels) {
    // Only the first panel is used; any further panels in the list are ignored.
    if (panels.empty() || !panels.front()) throw std::runtime_error("the UI description has no panel");
    const qel::ui::UIPanel& panel = *panels.front();
    std::vector<SkinImage> images;
    add(images, {panel.background, windowWidth, windowHeight, 1});
    if (panel.controls) {
        for (const auto& control : *panel.controls) {
            // The donate button's size comes from the class constants, not from the control's own
            // width and height.
            if (control->controlType == "DonateButton") {
                add(images, {donateImage, donateWidth, donateHeight, 2});
                continue;
            }
            add(images, controlImage(*control));
        }
    }
    add(images, {presetDisplayImage, presetDisplayWidth, presetButtonHeight, 2});
    add(images, {presetSaveImage, presetSaveWidth, presetButtonHeight, 2});
    return images;
}

std::vector<std::string> SkinCatalog::missingFrom(const std::string& folder, const std::vector<SkinImage>& images) {
    static constexpr char signature[] = "\x89PNG\r\n\x1a\n";
    std::vector<std::string> missing;
    for (const SkinImage& image : images) {
        const std::filesystem::path path = std::filesystem::path(folder) / image.name;
        std::error_code error;
        // The signature array's size includes its terminating null, hence the minus one for the
        // byte count compared.
        std::string start(sizeof(signature) - 1, '\0');
        std::ifstream file;
        // The error_code overload does not throw; a missing path or a folder leaves the stream
        // unopened, so the read below fails and the name is reported.
        if (std::filesystem::is_regular_file(path, error)) file.open(path, std::ios::binary);
        // A file shorter than the signature also fails the read and counts as missing.
        if (!file || !file.read(start.data(), static_cast<std::streamsize>(start.size())) ||
            start != std::string_view(signature, start.size()))
            missing.push_back(image.name);
    }
    return missing;
}

} // namespace quorvex::tools
