/*
 * Gives the base meta the name "SwitchMeta"; its input count comes from the owning switch.
 */
#include "engine/elements/SwitchMeta.h"

namespace qel {

SwitchMeta::SwitchMeta() : NumberedInputsMeta("SwitchMeta") {}

} // namespace qel
