#include "tools/render/RenderError.h"

namespace quorvex::tools {

RenderError::RenderError(const std::string& message) : std::runtime_error(message) {}

} // namespace quorvex::tools
