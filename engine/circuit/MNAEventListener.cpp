/*
 * Gives the listener interface its one out-of-line destructor definition.
 */
#include "engine/circuit/MNAEventListener.h"

namespace qel {

MNAEventListener::~MNAEventListener() = default;

} // namespace qel
