#include "engine/core/Control.h"

namespace qel {

Control::~Control() = default;

} // namespace qel
