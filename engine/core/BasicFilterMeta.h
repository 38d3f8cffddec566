#pragma once

#include "engine/core/ElementMeta.h"

namespace qel {

// Port map of every element with exactly one input "in" and one output "out".
// Each element type shares one instance (see Filter::getMeta implementations).
class BasicFilterMeta : public ElementMeta {
public:
    int32_t getInputIndex(const std::string& portName) const override;
    int32_t getNumberOfInputs() const override;
    int32_t getOutputIndex(const std::string& portName) const override;
    int32_t getNumberOfOutputs() const override;
};

} // namespace qel
