/*
 * Provides the out-of-line virtual destructor that PentodeCurrent's interface declares.
 */
#include "engine/circuit/PentodeCurrent.h"

namespace qel {

PentodeCurrent::~PentodeCurrent() = default;

} // namespace qel
