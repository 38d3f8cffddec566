/*
 * Draws a text progress bar on a stdio stream, redrawing only when the whole percentage changes;
 * finish() draws 100 % and ends the line, then disables the bar so later calls do nothing.
 */
#include "tools/render/ProgressBar.h"

#include <unistd.h>

#include <algorithm>
#include <string>

namespace quorvex::tools {

ProgressBar::ProgressBar(std::FILE* out, std::size_t totalWork, bool enable)
    : stream(out), total(totalWork), enabled(enable && out != nullptr) {}

bool ProgressBar::wantedOnStderr(double seconds) {
    return seconds > minimumSeconds && isatty(STDERR_FILENO) == 1;
}

void ProgressBar::update(std::size_t done) {
    if (!enabled) return;
    // done is capped at total, and a total of 0 shows 100 % at once. Example: 3 of 8 gives 300/8 =
    // 37 %, which fills 37*40/100 = 14 of 40 characters.
    const int percent = total == 0 ? 100 : static_cast<int>(std::min<std::size_t>(done, total) * 100 / total);
    if (percent == shownPercent) return;
    shownPercent = percent;
    const int filled = percent * barWidth / 100;
    const std::string bar = std::string(static_cast<std::size_t>(filled), '#') +
                            std::string(static_cast<std::size_t>(barWidth - filled), '.');
    std::fprintf(stream, "\rrendering [%s] %3d%%", bar.c_str(), percent);
    std::fflush(stream);
}

void ProgressBar::finish() {
    if (!enabled) return;
    update(total);
    std::fputc('\n', stream);
    std::fflush(stream);
    enabled = false;
}

} // namespace quorvex::tools
