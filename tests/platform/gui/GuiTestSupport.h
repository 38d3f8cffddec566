#pragma once

// Small helpers for view tests: generated image strips, an offscreen window
// and a listener that writes down what it is told.

#include <cairo.h>
#include <gtest/gtest.h>

#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gui/CBitmap.h"
#include "platform/gui/CColor.h"
#include "platform/gui/CControl.h"
#include "platform/gui/CFrame.h"
#include "platform/gui/OffscreenFrame.h"

namespace guitest {

using namespace VSTGUI;

// A vertical strip of `frames.size()` frames, `width` by `frameHeight` each,
// every frame filled with its own opaque colour.
inline SharedPointer<CBitmap> strip(int width, int frameHeight, const std::vector<CColor>& frames) {
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, frameHeight * static_cast<int>(frames.size()));
    cairo_t* cr = cairo_create(surface);
    for (size_t i = 0; i < frames.size(); ++i) {
        cairo_set_source_rgba(cr, frames[i].red / 255.0, frames[i].green / 255.0, frames[i].blue / 255.0, 1);
        cairo_rectangle(cr, 0, static_cast<double>(i) * frameHeight, width, frameHeight);
        cairo_fill(cr);
    }
    cairo_destroy(cr);
    auto bitmap = SharedPointer<CBitmap>::adopt(new CBitmap(surface));
    cairo_surface_destroy(surface);
    return bitmap;
}

inline const CColor kFrameColors[] = {{200, 0, 0}, {0, 200, 0}, {0, 0, 200}, {200, 200, 0}, {0, 200, 200}};

inline std::vector<CColor> frameColors(size_t count) {
    return std::vector<CColor>(std::begin(kFrameColors), std::begin(kFrameColors) + count);
}

inline bool sameRGB(const CColor& a, const CColor& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// A frame open offscreen; the test adds views to `frame` and drives `screen`.
struct OffscreenWindow {
    explicit OffscreenWindow(CCoord width = 200, CCoord height = 150, VSTGUIEditorInterface* editor = nullptr)
        : frame(new CFrame(CRect(0, 0, width, height), editor)) {
        frame->open(nullptr, PlatformType::kOffscreen);
        screen = OffscreenFrame::of(frame);
    }
    ~OffscreenWindow() { frame->close(); }
    OffscreenWindow(const OffscreenWindow&) = delete;
    OffscreenWindow& operator=(const OffscreenWindow&) = delete;

    CColor pixel(int x, int y) const { return screen->getPixel(x, y); }

    CFrame* frame;
    OffscreenFrame* screen;
};

// A value a strip control is given and the frame it then shows.
struct FrameCase {
    float value;
    int frame;
};

// Gives `control` each case's value, redraws, and checks the frame it names
// and the colour of that frame at `inside`.
template <class StripControl>
void expectFramesOfValues(OffscreenWindow& window, StripControl* control, const CPoint& inside,
                          std::initializer_list<FrameCase> cases) {
    for (const auto& c : cases) {
        control->setValue(c.value);
        control->invalid();
        window.screen->flush();
        EXPECT_EQ(control->getFrameIndex(), c.frame) << c.value;
        EXPECT_TRUE(sameRGB(window.pixel(static_cast<int>(inside.x), static_cast<int>(inside.y)),
                            kFrameColors[c.frame]))
            << c.value;
    }
}

// Writes down "begin <tag>", "value <tag> <value>" and "end <tag>".
struct RecordingListener : CControlListener {
    void valueChanged(CControl* control) override {
        std::ostringstream line;
        line << "value " << control->getTag() << " " << control->getValue();
        events.push_back(line.str());
    }
    void controlBeginEdit(CControl* control) override { events.push_back("begin " + std::to_string(control->getTag())); }
    void controlEndEdit(CControl* control) override { events.push_back("end " + std::to_string(control->getTag())); }

    std::vector<std::string> events;
};

} // namespace guitest
