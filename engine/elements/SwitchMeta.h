#pragma once

#include <cstdint>
#include <string>

#include "engine/core/ElementMeta.h"

namespace qel {

// Port map of a switch: inputs "in_0", "in_1", ... (the number after "in_"
// read as atoi reads it), one output "out". Owned by its switch, which sets
// the number of inputs.
class SwitchMeta : public ElementMeta {
public:
    int32_t getInputIndex(const std::string& portName) const override;
    int32_t getNumberOfInputs() const override;
    int32_t getOutputIndex(const std::string& portName) const override;
    int32_t getNumberOfOutputs() const override;
    virtual void setNumberOfInputs(int32_t n);

private:
    int32_t numberOfInputs = 0;
};

} // namespace qel
