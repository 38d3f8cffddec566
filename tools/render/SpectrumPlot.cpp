/*
 * Works out axes that fit both spectra, then draws onto a Cairo RGB image surface in a fixed
 * order: white background, grid and tick labels, frame and axis titles, title, the input and then
 * the output curve, and last the legend, painted over the curves. The surface is written to the
 * OutputFile through PngWriter. The path overload commits the file only when drawing returns
 * without throwing.
 */
#include "tools/render/SpectrumPlot.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "tools/render/PngWriter.h"
#include "tools/render/RenderError.h"

namespace quorvex::tools {

namespace {

// The context is declared after the surface, so these deleters release it first, and both are
// released on every way out of writePng.
struct SurfaceDeleter {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextDeleter {
    void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};

// Pixel margins around the plot area, leaving room for the tick labels, the axis titles and the
// title.
constexpr double marginLeft = 90.0;
constexpr double marginRight = 30.0;
constexpr double marginTop = 60.0;
constexpr double marginBottom = 70.0;
// The dB axis always spans this much below its top.
constexpr double dbRange = 120.0;

struct Axes {
    double fMin, fMax, dbTop, dbBottom;
    double left, right, top, bottom;

    // Logarithmic: fMin maps to left and fMax to right. Example with fMin 20, fMax 20000, left 90
    // and right 1170: 632 Hz is halfway up the three decades, so x is about 630.
    double x(double frequency) const {
        return left + (right - left) * std::log10(frequency / fMin) / std::log10(fMax / fMin);
    }
    // dbTop maps to top and dbBottom to bottom, since Cairo's y grows downward.
    double y(double db) const { return top + (bottom - top) * (dbTop - db) / (dbTop - dbBottom); }
};

std::string frequencyLabel(double frequency) {
    // Ticks fall on 1, 2 and 5 times a power of ten, so whole kilohertz above 1 kHz.
    const long rounded = std::lround(frequency);
    // Integer division: 2000 reads "2k", 500 reads "500".
    return rounded >= 1000 ? std::to_string(rounded / 1000) + "k" : std::to_string(rounded);
}

void showCentred(cairo_t* cr, const std::string& text, double x, double y) {
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text.c_str(), &extents);
    // Subtracting x_bearing centres the ink itself, not the pen origin; y is the baseline.
    cairo_move_to(cr, x - extents.width / 2.0 - extents.x_bearing, y);
    cairo_show_text(cr, text.c_str());
}

void showRightAligned(cairo_t* cr, const std::string& text, double x, double y) {
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text.c_str(), &extents);
    cairo_move_to(cr, x - extents.width - extents.x_bearing, y);
    cairo_show_text(cr, text.c_str());
}

// Only bins inside the plotted range count, so a loud DC bin does not raise the axis; the result
// is floorDb when no bin is in range.
double highestLevel(const Spectrum& spectrum, double fMin, double fMax) {
    double top = Spectrum::floorDb;
    const auto& hz = spectrum.frequencies();
    const auto& db = spectrum.levelsDb();
    for (std::size_t k = 0; k < hz.size(); ++k)
        if (hz[k] >= fMin && hz[k] <= fMax) top = std::max(top, db[k]);
    return top;
}

void drawCurve(cairo_t* cr, const Axes& axes, const Spectrum& spectrum, const double* colour) {
    const auto& hz = spectrum.frequencies();
    const auto& db = spectrum.levelsDb();
    // save and restore confine the clip, colour and line width to this curve.
    cairo_save(cr);
    cairo_rectangle(cr, axes.left, axes.top, axes.right - axes.left, axes.bottom - axes.top);
    cairo_clip(cr);
    cairo_set_source_rgb(cr, colour[0], colour[1], colour[2]);
    cairo_set_line_width(cr, 1.5);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    bool started = false;
    // Starts at bin 1, because 0 Hz has no place on a logarithmic axis.
    for (std::size_t k = 1; k < hz.size(); ++k) {
        // Bins up to 10% beyond the axis are kept so the line reaches the frame, where the clip
        // cuts it.
        if (hz[k] < axes.fMin * 0.9 || hz[k] > axes.fMax * 1.1) continue;
        // Levels far below the axis are drawn on its floor instead of leaving gaps.
        const double level = std::max(db[k], axes.dbBottom - 5.0);
        if (!started) {
            cairo_move_to(cr, axes.x(hz[k]), axes.y(level));
            started = true;
        } else {
            cairo_line_to(cr, axes.x(hz[k]), axes.y(level));
        }
    }
    cairo_stroke(cr);
    cairo_restore(cr);
}

} // namespace

void SpectrumPlot::writePng(const std::string& path, const Spectrum& input, const Spectrum& output,
                            const std::string& title) {
    OutputFile file(path, "plot");
    writePng(file, input, output, title);
    file.commit();
}

void SpectrumPlot::writePng(OutputFile& file, const Spectrum& input, const Spectrum& output, const std::string& title) {
    const double nyquist = std::max(input.sampleRate(), output.sampleRate()) / 2.0;
    Axes axes{};
    axes.fMin = 20.0;
    // At least 100 Hz, so the axis never collapses. Example: at 44100 Hz it ends at 20000, at 8000
    // Hz at 4000.
    axes.fMax = std::max(100.0, std::min(20000.0, nyquist));
    const double loudest = std::max(highestLevel(input, axes.fMin, axes.fMax), highestLevel(output, axes.fMin, axes.fMax));
    // The top of the axis is the next multiple of 10 dB above the loudest bin, at least 0 dBFS.
    axes.dbTop = std::max(0.0, 10.0 * std::ceil((loudest + 1.0) / 10.0));
    // Example: loudest -3.2 dB gives ceil(-0.22) = 0, so the axis runs from 0 to -120; loudest 9.5
    // gives ceil(1.05) = 2, so the top is 20.
    axes.dbBottom = axes.dbTop - dbRange;
    axes.left = marginLeft;
    axes.right = width - marginRight;
    axes.top = marginTop;
    axes.bottom = height - marginBottom;

    std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
    std::unique_ptr<cairo_t, ContextDeleter> context(cairo_create(surface.get()));
    cairo_t* cr = context.get();

    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);

    // Grid and tick labels.
    cairo_set_line_width(cr, 1.0);
    cairo_set_font_size(cr, 13.0);
    const double decades[] = {1.0, 2.0, 5.0};
    // Every 1, 2 and 5 times a power of ten up to 500000, keeping only those inside the axis.
    for (double decade = 10.0; decade <= 100000.0; decade *= 10.0) {
        for (double step : decades) {
            const double f = decade * step;
            if (f < axes.fMin || f > axes.fMax) continue;
            // Rounding and adding 0.5 centres the one-pixel line on a pixel, so it is drawn sharp
            // rather than spread over two.
            const double x = std::round(axes.x(f)) + 0.5;
            cairo_set_source_rgb(cr, 0.85, 0.85, 0.85);
            cairo_move_to(cr, x, axes.top);
            cairo_line_to(cr, x, axes.bottom);
            cairo_stroke(cr);
            cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
            showCentred(cr, frequencyLabel(f), x, axes.bottom + 20.0);
        }
    }
    // The 1e-9 slack keeps dbTop despite rounding in the repeated sums, giving 13 lines over 120
    // dB.
    for (double db = axes.dbBottom; db <= axes.dbTop + 1e-9; db += 10.0) {
        const double y = std::round(axes.y(db)) + 0.5;
        cairo_set_source_rgb(cr, 0.85, 0.85, 0.85);
        cairo_move_to(cr, axes.left, y);
        cairo_line_to(cr, axes.right, y);
        cairo_stroke(cr);
        cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
        showRightAligned(cr, std::to_string(static_cast<int>(db)), axes.left - 8.0, y + 4.5);
    }

    // Frame and axis titles.
    cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
    // The half-pixel inset keeps the one-pixel frame on whole pixels inside the plot area.
    cairo_rectangle(cr, axes.left + 0.5, axes.top + 0.5, axes.right - axes.left - 1.0, axes.bottom - axes.top - 1.0);
    cairo_stroke(cr);
    cairo_set_font_size(cr, 15.0);
    showCentred(cr, "Frequency (Hz)", (axes.left + axes.right) / 2.0, height - 22.0);
    cairo_save(cr);
    // Moves the origin to the middle of the left margin and turns a quarter turn so the title
    // reads upward; restore undoes both.
    cairo_translate(cr, 24.0, (axes.top + axes.bottom) / 2.0);
    cairo_rotate(cr, -std::numbers::pi / 2.0);
    showCentred(cr, "Magnitude (dBFS)", 0.0, 0.0);
    cairo_restore(cr);
    // Many settings make a long title: shrink it to fit the width rather than cut it.
    cairo_set_font_size(cr, 17.0);
    cairo_text_extents_t titleExtents;
    cairo_text_extents(cr, title.c_str(), &titleExtents);
    const double room = width - 40.0;
    // Example: a 2000 px title at 17 pt in 1160 px of room is set at about 9.9 pt; it is never set
    // below 8 pt.
    if (titleExtents.x_advance > room) cairo_set_font_size(cr, std::max(8.0, 17.0 * room / titleExtents.x_advance));
    showCentred(cr, title, width / 2.0, 34.0);

    // Output is drawn second, so it lies over the input where they cross.
    drawCurve(cr, axes, input, inputColour);
    drawCurve(cr, axes, output, outputColour);

    // Legend, top right inside the plot.
    const double legendWidth = 130.0;
    const double legendX = axes.right - legendWidth - 12.0;
    const double legendY = axes.top + 12.0;
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_rectangle(cr, legendX, legendY, legendWidth, 56.0);
    // fill_preserve keeps the rectangle as the path, so the grey border is stroked along the same
    // edge.
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 0.5, 0.5, 0.5);
    cairo_set_line_width(cr, 1.0);
    cairo_stroke(cr);
    cairo_set_font_size(cr, 14.0);
    const struct {
        const char* label;
        const double* colour;
    } entries[] = {{"Input", inputColour}, {"Output", outputColour}};
    for (int i = 0; i < 2; ++i) {
        // Rows 22 px apart, each a 35 px line in the curve's colour followed by its label.
        const double y = legendY + 19.0 + 22.0 * i;
        cairo_set_source_rgb(cr, entries[i].colour[0], entries[i].colour[1], entries[i].colour[2]);
        cairo_set_line_width(cr, 3.0);
        cairo_move_to(cr, legendX + 10.0, y);
        cairo_line_to(cr, legendX + 45.0, y);
        cairo_stroke(cr);
        cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
        cairo_move_to(cr, legendX + 55.0, y + 5.0);
        cairo_show_text(cr, entries[i].label);
    }

    // Goes into the uncommitted file; whoever commits it learns of a failed write.
    PngWriter::write(surface.get(), file);
}

} // namespace quorvex::tools
