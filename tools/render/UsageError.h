#pragma once

#include <cstdio>
#include <string>

#include "tools/render/RenderError.h"

namespace quorvex::tools {

// A command line the program cannot act on (unknown option, missing or bad
// value, wrong number of files). Exits with a different status than a failure
// during the run, so scripts can tell the two apart.
class UsageError : public RenderError {
public:
    explicit UsageError(const std::string& message);

    static constexpr int exitUsage = 2;
    static constexpr int exitFailure = 1;

    // For a command's outermost catch (...): writes the exception in flight
    // as one line "PROGRAM: MESSAGE" (with "(see --help)" for a UsageError)
    // and returns the exit status, exitUsage or exitFailure.
    static int reportCaught(const char* program, std::FILE* errors);
};

} // namespace quorvex::tools
