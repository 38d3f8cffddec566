/*
 * Defines InvalidArgumentException's destructor, declared in the header, as the default.
 */
#include "engine/core/InvalidArgumentException.h"

namespace qel {

InvalidArgumentException::~InvalidArgumentException() = default;

} // namespace qel
