#pragma once

#include <cstdint>
#include <string>

#include "engine/core/ElementMeta.h"

namespace qel {

// Port map with numbered inputs "in_0", "in_1", ... (the number after "in_"
// read as atoi reads it) and one output "out", the shape of the mixer's and
// the switch's. Its element sets the number of inputs. A number outside the
// inputs is reported under the concrete map's class name
// ("<Class>: Invalid input port in_2, NumberOfInputs=2").
class NumberedInputsMeta : public ElementMeta {
public:
    int32_t getInputIndex(const std::string& portName) const override;
    int32_t getNumberOfInputs() const override;
    int32_t getOutputIndex(const std::string& portName) const override;
    int32_t getNumberOfOutputs() const override;
    virtual void setNumberOfInputs(int32_t n);

protected:
    explicit NumberedInputsMeta(std::string className);

private:
    std::string className;
    int32_t numberOfInputs = 0;
};

} // namespace qel
