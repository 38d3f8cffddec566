/*
 * Holds the factor shared by the multirate FIR elements. readFactor validates and stores it at
 * init. requireFactor makes buffer sizing fail with the missing-property message while the factor
 * is still 0. Messages use the class name given at construction.
 */
#include "engine/elements/MultirateFir.h"

#include "engine/core/InvalidArgumentException.h"
#include "engine/core/OperationNotSupportedException.h"
#include "engine/core/RequiredProperty.h"
#include "engine/core/Util.h"

namespace qel {

MultirateFir::MultirateFir(const std::string& name) : WholeBlockFilter(name), className(name) {}

scalar MultirateFir::process(scalar) { throw OperationNotSupportedException(); }

// The accepted range is 1 to MaxBufferSamples, and a value outside it throws before factor
// changes.
void MultirateFir::readFactor(const PropertyMap& elementProperties, const std::string& elementName) {
    const int32_t value = Util::intConverter(
        RequiredProperty::read(elementProperties, "Factor", {.typeName = className, .name = elementName}));
    if (value <= 0)
        throw InvalidArgumentException("Factor must be greater than 0. " + toString(value) + " " + className +
                                       " name=" + elementName);
    if (value > MaxBufferSamples)
        throw InvalidArgumentException(className + ": Invalid factor " + toString(value) + " " + className +
                                       " name=" + elementName);
    factor = static_cast<size_t>(value);
}

// A factor of 0 means readFactor has not yet succeeded.
void MultirateFir::requireFactor() const {
    if (factor == 0)
        throw QELException(RequiredProperty::missingMessage("Factor", {.typeName = className, .name = name}));
}

} // namespace qel
