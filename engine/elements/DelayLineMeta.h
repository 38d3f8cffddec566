#pragma once

#include <cstdint>
#include <string>

#include "engine/core/ElementMeta.h"

namespace qel {

// Port map of a delay line: one input "in", outputs "out_0", "out_1", ...
// (one per tap; the number after "out_" read as atoi reads it, so "out_" and
// "out_x" name output 0). Owned by its delay line, which sets the count.
class DelayLineMeta : public ElementMeta {
public:
    int32_t getInputIndex(const std::string& portName) const override;
    int32_t getNumberOfInputs() const override;
    int32_t getOutputIndex(const std::string& portName) const override;
    int32_t getNumberOfOutputs() const override;
    virtual void setNumberOfOutputs(int32_t n);

private:
    int32_t numberOfOutputs = 0;
};

} // namespace qel
