#include "engine/elements/MixerMeta.h"

#include "engine/core/InvalidArgumentException.h"
#include "engine/core/Util.h"

namespace qel {

int32_t MixerMeta::getInputIndex(const std::string& portName) const {
    if (portName.size() < 3 || portName.compare(0, 3, "in_") != 0)
        throw InvalidArgumentException("Invalid input port name: " + portName +
                                       ". INput port name must start with \"in_\" followed by a number.");
    const int32_t index = Util::parseInt(portName.substr(3));
    if (index < 0 || index >= numberOfInputs)
        throw InvalidArgumentException("MixerMeta: Invalid input port " + portName +
                                       ", NumberOfInputs=" + toString(numberOfInputs));
    return index;
}

int32_t MixerMeta::getNumberOfInputs() const { return numberOfInputs; }

int32_t MixerMeta::getOutputIndex(const std::string& portName) const {
    if (portName == "out") return 0;
    throw InvalidArgumentException("Invalid output port name: " + portName + ". Expected \"out\".");
}

int32_t MixerMeta::getNumberOfOutputs() const { return 1; }

void MixerMeta::setNumberOfInputs(int32_t n) { numberOfInputs = n; }

} // namespace qel
