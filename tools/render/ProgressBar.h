#pragma once

#include <cstddef>
#include <cstdio>

namespace quorvex::tools {

// A one-line progress bar redrawn in place ("\r") on a stream, normally
// stderr. It draws only when enabled, and only when the shown percentage
// changes, so a long render does not flood the terminal.
class ProgressBar {
public:
    static constexpr int barWidth = 40;

    ProgressBar(std::FILE* stream, std::size_t total, bool enabled);

    // Whether a bar belongs on stderr: it is a terminal and the work is long
    // enough to be worth watching.
    static bool wantedOnStderr(double seconds);
    static constexpr double minimumSeconds = 5.0;

    void update(std::size_t done);
    // Draws 100 % and ends the line (when anything was drawn).
    void finish();

private:
    std::FILE* stream;
    std::size_t total;
    bool enabled;
    int shownPercent = -1;
};

} // namespace quorvex::tools
