/*
 * RenderError passes its message to runtime_error; inQuotes wraps text in double quotes.
 */
#include "tools/render/RenderError.h"

namespace quorvex::tools {

RenderError::RenderError(const std::string& message) : std::runtime_error(message) {}

std::string inQuotes(const std::string& text) { return "\"" + text + "\""; }

} // namespace quorvex::tools
