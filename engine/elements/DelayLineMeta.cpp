/*
 * Maps a delay line's port names to indices: the single input "in" is index 0, and an output is
 * "out_" followed by a number below the count that the owning delay line sets.
 */
#include "engine/elements/DelayLineMeta.h"

#include "engine/core/InvalidArgumentException.h"
#include "engine/core/Util.h"

namespace qel {

int32_t DelayLineMeta::getInputIndex(const std::string& portName) const {
    if (portName == "in") return 0;
    throw InvalidArgumentException("Invalid input port name: " + portName + ". Expected \"in\".");
}

int32_t DelayLineMeta::getNumberOfInputs() const { return 1; }

int32_t DelayLineMeta::getOutputIndex(const std::string& portName) const {
    // compare on the first four characters also refuses names shorter than four characters, such
    // as "out".
    if (portName.compare(0, 4, "out_") != 0)
        throw InvalidArgumentException("Invalid output port name: " + portName +
                                       ". Output port name must start with \"out_\" followed by a number.");
    const int32_t index = Util::parseInt(portName.substr(4));
    // The check uses the current count, so while it is still 0 every output name is refused; with
    // two taps "out_1" gives 1 and "out_2" is refused.
    if (index < 0 || index >= numberOfOutputs)
        throw InvalidArgumentException("DelayLineMeta: Invalid output port " + portName +
                                       ", NumberOfOutputs=" + toString(numberOfOutputs));
    return index;
}

int32_t DelayLineMeta::getNumberOfOutputs() const { return numberOfOutputs; }

void DelayLineMeta::setNumberOfOutputs(int32_t n) { numberOfOutputs = n; }

} // namespace qel
