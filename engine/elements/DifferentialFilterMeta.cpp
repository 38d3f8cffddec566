/*
 * Maps the differential filter's port names to indices: "plus" is input 0, "minus" is input 1 and
 * "out" is the single output. Any other name throws InvalidArgumentException, naming the expected
 * ports.
 */
#include "engine/elements/DifferentialFilterMeta.h"

#include "engine/core/InvalidArgumentException.h"

namespace qel {

int32_t DifferentialFilterMeta::getInputIndex(const std::string& portName) const {
    if (portName == "plus") return 0;
    if (portName == "minus") return 1;
    throw InvalidArgumentException("Invalid input port name: " + portName + ". Expected \"plus\" or \"minus\".");
}

int32_t DifferentialFilterMeta::getNumberOfInputs() const { return 2; }

int32_t DifferentialFilterMeta::getOutputIndex(const std::string& portName) const {
    if (portName == "out") return 0;
    throw InvalidArgumentException("Invalid output port name: " + portName + ". Expected \"out\".");
}

int32_t DifferentialFilterMeta::getNumberOfOutputs() const { return 1; }

} // namespace qel
