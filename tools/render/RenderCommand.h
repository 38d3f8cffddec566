#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "tools/render/UsageError.h"

namespace quorvex::tools {

// The quorvex-render program: parse the arguments, read the input file, load
// the plug-in bundle, render, write the output file and, when asked, the
// spectrum plot. Main thread.
class RenderCommand {
public:
    static constexpr int exitOk = 0;
    static constexpr int exitFailure = UsageError::exitFailure; // a file or the plug-in
    static constexpr int exitUsage = UsageError::exitUsage; // the command line, parameter names too

    // `arguments` without the program name; `executablePath` locates the
    // default bundle. Messages go to `errors` as single lines starting with
    // "quorvex-render: "; the usage text goes to `out`. Returns the exit status.
    static int run(const std::vector<std::string>& arguments, const std::string& executablePath,
                   std::FILE* out = stdout, std::FILE* errors = stderr);

    // The bundle a build puts beside its bin folder: <exe dir>/../QuorvexFree.vst3.
    static std::string defaultBundlePath(const std::string& executablePath);
    // This process's executable (/proc/self/exe), or empty when unknown.
    static std::string currentExecutablePath();
};

} // namespace quorvex::tools
