#pragma once

#include "engine/core/ElementMeta.h"

namespace qel {

// Port map of the differential filter: inputs "plus" (0) and "minus" (1),
// output "out". One instance, shared by all differential filters.
class DifferentialFilterMeta : public ElementMeta {
public:
    int32_t getInputIndex(const std::string& portName) const override;
    int32_t getNumberOfInputs() const override;
    int32_t getOutputIndex(const std::string& portName) const override;
    int32_t getNumberOfOutputs() const override;
};

} // namespace qel
