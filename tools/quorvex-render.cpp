// quorvex-render [--plugin BUNDLE] [--set NAME=VALUE]... [--block-size N] [--plot FILE.png] IN OUT
// Renders a sound file through the Quorvex VST3 plug-in; see RenderCommand.

#include <string>
#include <vector>

#include "tools/render/OutputFile.h"
#include "tools/render/RenderCommand.h"

// The plot's lettering loads fontconfig, which keeps its caches until exit by
// design; a sanitizer build must count only the plug-in's and this program's
// own leaks.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

int main(int argc, char** argv) {
    using quorvex::tools::RenderCommand;
    // Ctrl-C during a long render leaves no half-written temporary file behind.
    quorvex::tools::OutputFile::removeTemporariesOnSignals();
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    return RenderCommand::run(arguments, RenderCommand::currentExecutablePath());
}
