// quorvex-skin UI_DESCRIPTION.xml OUT_FOLDER
// Draws the editor's skin for a UI description: the panel background and
// every control image at the sizes the description gives, as PNG files in
// OUT_FOLDER (created when missing). The build runs it into the bundle's
// Contents/Resources.

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "tools/skin/SkinGenerator.h"

// Cairo's lettering loads fontconfig, which keeps its caches until exit by
// design; a sanitizer build must not count them as this program's leaks.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: quorvex-skin UI_DESCRIPTION.xml OUT_FOLDER\n", stderr);
        return 2;
    }
    try {
        const auto panels = quorvex::tools::SkinGenerator::readDescription(argv[1]);
        std::filesystem::create_directories(argv[2]);
        quorvex::tools::SkinGenerator::writeAll(panels, argv[2]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quorvex-skin: %s\n", e.what());
        return 1;
    }
    return 0;
}
