#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "tools/render/UsageError.h"

namespace quorvex::tools {

// The quorvex-testsignal program: parse the arguments, synthesise the test
// signal and write it in the format OUT's extension names, through the same
// output handling as quorvex-render (AudioFileWriter): the same refusals,
// a temporary file renamed into place, and never a damaged file at OUT.
// Main thread.
class TestSignalCommand {
public:
    static constexpr int exitOk = 0;
    static constexpr int exitFailure = UsageError::exitFailure; // the output file
    static constexpr int exitUsage = UsageError::exitUsage; // the command line itself

    // `arguments` without the program name. Messages go to `errors` as
    // single lines starting with "quorvex-testsignal: "; the usage text goes
    // to `out`. Returns the exit status.
    static int run(const std::vector<std::string>& arguments, std::FILE* out = stdout, std::FILE* errors = stderr);

    static const char* usage();
};

} // namespace quorvex::tools
