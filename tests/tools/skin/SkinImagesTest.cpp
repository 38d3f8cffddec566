// The skin the build drew into the bundle: every image the product's UI
// description names, at the sizes and frame counts it asks for, and the
// moving parts (knob pointers, fader caps, the meter needle) really moving
// across the frames.

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <utility>

#include "engine/ui/UIConfigParser.h"
#include "tests/support/BuildFolders.h"
#include "tests/support/BuildSkin.h"

namespace {

qel::ui::UIPanelList productPanels() {
    std::ifstream file(BuildFolders::source() / "plugin/processor/QuorvexUI.xml");
    qel::ui::UIConfigParser parser;
    return *parser.parse(file);
}

struct SurfaceDeleter {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

class Png {
public:
    explicit Png(const std::string& name)
        : surface(cairo_image_surface_create_from_png((BuildSkin::folder() / name).string().c_str())) {}

    bool loaded() const { return cairo_surface_status(surface.get()) == CAIRO_STATUS_SUCCESS; }
    int width() const { return cairo_image_surface_get_width(surface.get()); }
    int height() const { return cairo_image_surface_get_height(surface.get()); }

    // Alpha and un-premultiplied luminance (0..1) of a pixel.
    double alpha(int x, int y) const { return ((pixel(x, y) >> 24) & 0xff) / 255.0; }
    double luminance(int x, int y) const {
        const std::uint32_t p = pixel(x, y);
        const double a = (p >> 24) & 0xff;
        if (a == 0.0) return 0.0;
        const double r = ((p >> 16) & 0xff) / a;
        const double g = ((p >> 8) & 0xff) / a;
        const double b = (p & 0xff) / a;
        return 0.2126 * r + 0.7152 * g + 0.0722 * b;
    }

private:
    std::uint32_t pixel(int x, int y) const {
        const unsigned char* data = cairo_image_surface_get_data(surface.get());
        const int stride = cairo_image_surface_get_stride(surface.get());
        return *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4);
    }

    Surface surface;
};

// The tests read the build's images; without them the first fails with the
// reason and the others are skipped.
class SkinImages : public ::testing::Test {
protected:
    void SetUp() override { BuildSkin::presentOrSaid(); }
};

// Direction (radians clockwise from twelve o'clock) of the bright pointer of
// a knob frame, from the centroid of the light pixels on the knob's top
// (inside 0.3 of its size from the centre, within any skirt).
double pointerDirection(const Png& png, int size, int frame) {
    double sx = 0.0, sy = 0.0, n = 0.0;
    const double c = size / 2.0;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const int row = frame * size + y;
            if (std::hypot(x + 0.5 - c, y + 0.5 - c) > 0.3 * size) continue;
            if (png.alpha(x, row) > 0.9 && png.luminance(x, row) > 0.75) {
                sx += x + 0.5 - c;
                sy += y + 0.5 - c;
                n += 1.0;
            }
        }
    }
    EXPECT_GT(n, 5.0) << "no pointer in frame " << frame;
    return std::atan2(sx / n, -sy / n);
}

TEST_F(SkinImages, EveryImageOfTheDescriptionHasItsSizeAndFrameCount) {
    const auto panels = productPanels();
    ASSERT_EQ(panels.size(), 1u);
    const Png background(panels[0]->background);
    ASSERT_TRUE(background.loaded()) << panels[0]->background;
    EXPECT_EQ(background.width(), 440);
    EXPECT_EQ(background.height(), 700);

    for (const auto& control : *panels[0]->controls) {
        SCOPED_TRACE(control->name);
        if (control->controlType == "DonateButton") continue;
        const Png png(control->image);
        ASSERT_TRUE(png.loaded()) << control->image;
        EXPECT_EQ(png.width(), control->width);
        if (control->controlType == "COnOffButton") {
            EXPECT_EQ(png.height(), 2 * control->height); // off above, on below
        } else if (control->controlType == "CHorizontalSwitch") {
            EXPECT_EQ(png.height(), control->numberOfImages * control->heightOfOneImage);
        } else {
            // Animation strips: whole frames of the control's height, enough
            // of them for a smooth sweep.
            EXPECT_EQ(png.height() % control->height, 0);
            EXPECT_GE(png.height() / control->height, 64);
        }
    }
}

TEST_F(SkinImages, TheEditorsOwnViewsFindTheirTwoHalfImages) {
    // The donate button and the preset strip's buttons size themselves from
    // their images: one half per state, and the strip's row is 28 pixels high.
    for (const char* name : {"donate.png", "presets_display_background.png", "presets_save_button.png"}) {
        SCOPED_TRACE(name);
        const Png png(name);
        ASSERT_TRUE(png.loaded());
        EXPECT_EQ(png.height() % 2, 0);
        EXPECT_LE(png.height() / 2, 28);
    }
    const Png display("presets_display_background.png");
    const Png save("presets_save_button.png");
    EXPECT_LE(display.width() + 5 + save.width(), 205) << "the save button must fit the 205-pixel strip";
}

TEST_F(SkinImages, KnobPointersSweepClockwiseFromSevenToFiveOClock) {
    constexpr double degree = std::numbers::pi / 180.0;
    for (const auto& [name, size] : std::map<std::string, int>{{"chicken.png", 55}, {"vintage.png", 60}}) {
        SCOPED_TRACE(name);
        const Png png(name);
        ASSERT_TRUE(png.loaded());
        const int frames = png.height() / size;
        EXPECT_NEAR(pointerDirection(png, size, 0), -135.0 * degree, 8.0 * degree);
        EXPECT_NEAR(pointerDirection(png, size, (frames - 1) / 2), 0.0, 8.0 * degree);
        EXPECT_NEAR(pointerDirection(png, size, frames - 1), 135.0 * degree, 8.0 * degree);
        double previous = -std::numbers::pi;
        for (int frame = 0; frame < frames; frame += 5) {
            const double direction = pointerDirection(png, size, frame);
            EXPECT_GT(direction, previous) << "frame " << frame;
            previous = direction;
        }
    }
}

TEST_F(SkinImages, FaderCapRisesWithItsValue) {
    const Png png("big-slider.png");
    ASSERT_TRUE(png.loaded());
    const int frameHeight = 270;
    const int frames = png.height() / frameHeight;
    const int cx = png.width() / 2;
    // Row of the cap's light index line in each frame.
    auto indexRow = [&](int frame) {
        for (int y = 0; y < frameHeight; ++y) {
            const int row = frame * frameHeight + y;
            if (png.alpha(cx, row) > 0.9 && png.luminance(cx, row) > 0.75) return y;
        }
        return -1;
    };
    int previous = frameHeight;
    for (int frame = 0; frame < frames; ++frame) {
        const int row = indexRow(frame);
        ASSERT_GE(row, 0) << "frame " << frame;
        EXPECT_LE(row, previous) << "frame " << frame;
        previous = row;
    }
    EXPECT_GT(indexRow(0) - indexRow(frames - 1), 180) << "the cap should travel most of the slot";
    // Around the cap the frame is clear, so the panel's scale shows through.
    EXPECT_EQ(png.alpha(cx, 5), 0.0);
    EXPECT_EQ(png.alpha(2, 135), 0.0);
}

TEST_F(SkinImages, MeterNeedleSweepsLeftToRight) {
    const Png png("VU.png");
    ASSERT_TRUE(png.loaded());
    const int size = 160;
    const int frames = png.height() / size;
    // The needle is the only dark ink on a row of the card below the legend.
    const int y = 116;
    auto needleX = [&](int frame) {
        int darkest = -1;
        double lowest = 0.35;
        for (int x = 12; x < size - 12; ++x) {
            const double l = png.luminance(x, frame * size + y);
            if (l < lowest) {
                lowest = l;
                darkest = x;
            }
        }
        return darkest;
    };
    int previous = -1;
    for (int frame = 0; frame < frames; ++frame) {
        const int x = needleX(frame);
        ASSERT_GE(x, 0) << "no needle in frame " << frame;
        EXPECT_GE(x, previous) << "frame " << frame;
        previous = x;
    }
    EXPECT_GT(needleX(frames - 1) - needleX(0), 30);
}

TEST_F(SkinImages, OnOffButtonsShowTwoDifferentStates) {
    for (const char* name : {"bass-lift.png", "classic-pop.png", "donate.png", "presets_display_background.png",
                             "presets_save_button.png"}) {
        SCOPED_TRACE(name);
        const Png png(name);
        ASSERT_TRUE(png.loaded());
        const int half = png.height() / 2;
        double difference = 0.0;
        for (int y = 0; y < half; ++y) {
            for (int x = 0; x < png.width(); ++x) difference += std::fabs(png.luminance(x, y) - png.luminance(x, y + half));
        }
        EXPECT_GT(difference / (half * png.width()), 0.01);
    }
}

} // namespace
