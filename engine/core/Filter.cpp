/*
 * Gives Filter its defaults: init stores name, context and properties, every process and iteration
 * form throws OperationNotSupportedException until a subclass overrides it, and sampling-rate and
 * scalar property changes go to the properties handler when one is set.
 */
#include "engine/core/Filter.h"

#include "engine/core/OperationNotSupportedException.h"
#include "engine/core/PropertiesHandler.h"

namespace qel {

// Makes the property map rehash whenever its entries would outnumber its buckets.
Filter::Filter() { properties.max_load_factor(1.0f); }

void Filter::init(const std::string& elementName, const PropertyMap& elementProperties,
                  const std::shared_ptr<DSPContext>& elementContext) {
    name = elementName;
    context = elementContext.get();
    properties = elementProperties;
}

void Filter::init(const std::string& elementName, const std::shared_ptr<DSPContext>& elementContext) {
    name = elementName;
    context = elementContext.get();
}

void Filter::process(const scalar*, scalar*, uint64_t) { throw OperationNotSupportedException(); }
scalar* Filter::process(scalar*, uint64_t) { throw OperationNotSupportedException(); }
void Filter::process(const std::vector<const scalar*>&, const std::vector<scalar*>&, uint64_t) {
    throw OperationNotSupportedException();
}
void Filter::process(const std::vector<const scalar*>&, uint64_t) { throw OperationNotSupportedException(); }
scalar Filter::process(scalar) { throw OperationNotSupportedException(); }

void Filter::samplingRateChanged(float samplingRate) {
    if (propertiesHandler) propertiesHandler->samplingRateChanged(samplingRate);
}

scalar* Filter::iterate(const std::shared_ptr<std::vector<scalar>>&, uint64_t, int32_t) {
    throw OperationNotSupportedException();
}
const std::vector<scalar>& Filter::getLastIterationResults() const { throw OperationNotSupportedException(); }
void Filter::endIteration(int32_t) { throw OperationNotSupportedException(); }

void Filter::reset() {}

void Filter::checkMaxBlockSize(int64_t) const {}

void Filter::fitMaxBlockSize(int64_t n) {
    // Zeroing the size first makes setMaxBlockSize see n as a first size, so an element that
    // builds buffers only when its size grows builds them afresh even for a smaller n: held 1024,
    // n 256 compares 256 against 0, not 1024.
    const int64_t held = maxBlockSize;
    maxBlockSize = 0;
    try {
        setMaxBlockSize(n);
    } catch (...) {
        // The buffers for the size held are still there.
        if (maxBlockSize == 0) maxBlockSize = held;
        throw;
    }
}

void Filter::restart() { reset(); }

bool Filter::isSwitchedOff() const { return false; }

bool Filter::readsInput(int32_t) const { return true; }

void Filter::setPropertiesHandler(const std::shared_ptr<PropertiesHandler>& handler) {
    propertiesHandler = handler;
    // An empty map is not handed on, so a handler set on a filter initialised without properties
    // is told nothing here.
    if (propertiesHandler && !properties.empty()) propertiesHandler->propertiesChanged(properties);
}

void Filter::propertyChanged(const std::string& propertyName, scalar value) {
    if (!propertiesHandler)
        throw OperationNotSupportedException::of("", "propertyChanged(scalar)", " Filter: " + name);
    propertiesHandler->propertyChanged(propertyName, value);
}

} // namespace qel
