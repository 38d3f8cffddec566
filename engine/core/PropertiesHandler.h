#pragma once

#include <cstdint>
#include <string>

#include "engine/core/Types.h"

namespace qel {

// Attached to one filter: turns the filter's properties and sampling rate into
// coefficients and writes them back as the filter's "A" and "B" vectors. Keeps
// a non-owning reference to its filter; the filter owns the handler.
class PropertiesHandler {
public:
    virtual ~PropertiesHandler();
    virtual void propertiesChanged(const PropertyMap& properties) = 0;
    virtual void propertyChanged(const std::string& name, float value) = 0;
    virtual void samplingRateChanged(float samplingRate) = 0;
    // True asks the filter to call calculate before every sample it processes.
    virtual bool calculatesPerSample() = 0;
    virtual void calculate(scalar input, scalar lastOutput) = 0;
    virtual void calculate(int32_t iteration, scalar input, scalar trialOutput) = 0;
};

} // namespace qel
