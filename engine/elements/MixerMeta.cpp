/*
 * Gives the numbered-inputs port map the class name used in its messages.
 */
#include "engine/elements/MixerMeta.h"

namespace qel {

MixerMeta::MixerMeta() : NumberedInputsMeta("MixerMeta") {}

} // namespace qel
