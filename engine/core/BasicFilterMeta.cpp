/*
 * Maps the single input port name "in" and output port name "out" to index 0; any other name
 * throws InvalidArgumentException.
 */
#include "engine/core/BasicFilterMeta.h"

#include "engine/core/InvalidArgumentException.h"

namespace qel {

int32_t BasicFilterMeta::getInputIndex(const std::string& portName) const {
    // The match is exact and case-sensitive.
    if (portName == "in") return 0;
    throw InvalidArgumentException("Invalid input port name: " + portName + ". Expected \"in\".");
}

int32_t BasicFilterMeta::getNumberOfInputs() const { return 1; }

int32_t BasicFilterMeta::getOutputIndex(const std::string& portName) const {
    if (portName == "out") return 0;
    throw InvalidArgumentException("Invalid output port name: " + portName + ". Expected \"out\".");
}

int32_t BasicFilterMeta::getNumberOfOutputs() const { return 1; }

} // namespace qel
