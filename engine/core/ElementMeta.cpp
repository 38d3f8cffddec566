/*
 * Holds ElementMeta's out-of-line virtual destructor; the class is otherwise abstract.
 */
#include "engine/core/ElementMeta.h"

namespace qel {

ElementMeta::~ElementMeta() = default;

} // namespace qel
