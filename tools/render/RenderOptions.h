#pragma once

#include <string>
#include <vector>

namespace quorvex::tools {

// What one run of quorvex-render is asked to do.
struct RenderOptions {
    struct Setting {
        std::string name; // parameter title as the controller publishes it
        double value = 0.0; // normalised, 0..1
    };

    static constexpr int defaultBlockSize = 512;

    std::string pluginPath; // empty: the bundle beside the executable's build folder
    std::vector<Setting> settings; // command-line order; a name appears once (the last value wins)
    int blockSize = defaultBlockSize;
    std::string plotPath; // empty: no plot
    std::string inputPath;
    std::string outputPath;
    bool showHelp = false;
};

} // namespace quorvex::tools
