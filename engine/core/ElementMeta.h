#pragma once

#include <cstdint>
#include <string>

namespace qel {

// An element's port map: port names to indices, and the port counts.
class ElementMeta {
public:
    virtual ~ElementMeta();
    // Unknown names throw InvalidArgumentException.
    virtual int32_t getInputIndex(const std::string& portName) const = 0;
    virtual int32_t getNumberOfInputs() const = 0;
    virtual int32_t getOutputIndex(const std::string& portName) const = 0;
    virtual int32_t getNumberOfOutputs() const = 0;
};

} // namespace qel
