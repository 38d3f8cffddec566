#pragma once

#include "engine/elements/NumberedInputsMeta.h"

namespace qel {

// Port map of a switch: one input per position, "in_0", "in_1", ...,
// and one output "out". Owned by its switch, which sets the number of inputs.
class SwitchMeta : public NumberedInputsMeta {
public:
    SwitchMeta();
};

} // namespace qel
