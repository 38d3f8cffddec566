#pragma once

#include "engine/core/Element.h"

namespace qel {

// A circuit component: an element of a circuit graph. The component registry
// only creates it and hands it to the circuit reader.
class Component : public Element {
public:
    ~Component() override;
};

} // namespace qel
