#include "engine/circuit/TriodeCurrent.h"

namespace qel {

TriodeCurrent::~TriodeCurrent() = default;

} // namespace qel
