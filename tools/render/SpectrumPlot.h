#pragma once

#include <string>

#include "tools/render/OutputFile.h"
#include "tools/render/Spectrum.h"

namespace quorvex::tools {

// Draws an input and an output spectrum into one PNG (Cairo): logarithmic
// frequency axis from 20 Hz to the lower of 20 kHz and Nyquist, dB axis,
// grid, axis labels, a title and a legend, input and output in two colours.
class SpectrumPlot {
public:
    static constexpr int width = 1200;
    static constexpr int height = 700;
    // Curve colours (red, green, blue in 0..1), also used by the tests to find the curves.
    static constexpr double inputColour[3] = {0.122, 0.467, 0.706};
    static constexpr double outputColour[3] = {0.890, 0.380, 0.020};

    // Writes the plot through an OutputFile and commits it. Throws
    // RenderError when the file cannot be written.
    static void writePng(const std::string& path, const Spectrum& input, const Spectrum& output,
                         const std::string& title);
    // Into an output file not yet committed; a failed write is left for its
    // commit() to report. Throws RenderError when the plot cannot be drawn.
    static void writePng(OutputFile& file, const Spectrum& input, const Spectrum& output, const std::string& title);
};

} // namespace quorvex::tools
