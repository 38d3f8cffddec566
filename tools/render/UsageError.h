#pragma once

#include <string>

#include "tools/render/RenderError.h"

namespace quorvex::tools {

// A command line the program cannot act on (unknown option, missing or bad
// value, wrong number of files). Exits with a different status than a failure
// during the run, so scripts can tell the two apart.
class UsageError : public RenderError {
public:
    explicit UsageError(const std::string& message);
};

} // namespace quorvex::tools
