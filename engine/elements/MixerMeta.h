#pragma once

#include "engine/elements/NumberedInputsMeta.h"

namespace qel {

// Port map of a mixer: one input per fader, "in_0", "in_1", ...,
// and one output "out". Owned by its mixer, which sets the number of inputs.
class MixerMeta : public NumberedInputsMeta {
public:
    MixerMeta();
};

} // namespace qel
