#include "engine/circuit/Component.h"

namespace qel {

Component::~Component() = default;

} // namespace qel
