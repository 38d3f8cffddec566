#include "tools/render/UsageError.h"

namespace quorvex::tools {

UsageError::UsageError(const std::string& message) : RenderError(message) {}

} // namespace quorvex::tools
