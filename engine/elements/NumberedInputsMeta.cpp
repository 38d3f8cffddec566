/*
 * Resolves port names for elements with a variable count of numbered inputs and one output. The
 * count starts at 0, so every input name is refused until the element calls setNumberOfInputs.
 */
#include "engine/elements/NumberedInputsMeta.h"

#include "engine/core/InvalidArgumentException.h"
#include "engine/core/Util.h"

namespace qel {

NumberedInputsMeta::NumberedInputsMeta(std::string className) : className(std::move(className)) {}

// Example: with 2 inputs, "in_1" gives 1 while "in_2" throws; a name that does not start with
// "in_" is refused before any number is read.
int32_t NumberedInputsMeta::getInputIndex(const std::string& portName) const {
    if (portName.size() < 3 || portName.compare(0, 3, "in_") != 0)
        throw InvalidArgumentException("Invalid input port name: " + portName +
                                       ". INput port name must start with \"in_\" followed by a number.");
    const int32_t index = Util::parseInt(portName.substr(3));
    if (index < 0 || index >= numberOfInputs)
        throw InvalidArgumentException(className + ": Invalid input port " + portName +
                                       ", NumberOfInputs=" + toString(numberOfInputs));
    return index;
}

int32_t NumberedInputsMeta::getNumberOfInputs() const { return numberOfInputs; }

// Only the exact name "out" is accepted, as index 0.
int32_t NumberedInputsMeta::getOutputIndex(const std::string& portName) const {
    if (portName == "out") return 0;
    throw InvalidArgumentException("Invalid output port name: " + portName + ". Expected \"out\".");
}

int32_t NumberedInputsMeta::getNumberOfOutputs() const { return 1; }

void NumberedInputsMeta::setNumberOfInputs(int32_t n) { numberOfInputs = n; }

} // namespace qel
