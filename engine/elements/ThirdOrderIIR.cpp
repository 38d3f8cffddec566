/*
 * Configures and runs a third-order direct-form recursive section. init goes through the shared
 * Filter setup, installs the "A" and "B" coefficient lists and sizes the output buffer. The block
 * process checks the length against maxBlockSize and then filters into that buffer.
 */
#include "engine/elements/ThirdOrderIIR.h"

#include "engine/core/BasicFilterMeta.h"
#include "engine/core/QELException.h"
#include "engine/core/Util.h"

namespace qel {

ThirdOrderIIR::ThirdOrderIIR() : DirectFormSection<3>("ThirdOrderIIR") { reset(); }

ThirdOrderIIR::~ThirdOrderIIR() = default;

void ThirdOrderIIR::init(const std::string& elementName, const PropertyMap& elementProperties,
                         const std::shared_ptr<DSPContext>& elementContext) {
    Filter::init(elementName, elementProperties, elementContext);
    // Both are read and counted before either is stored.
    const std::vector<scalar> a = requiredCoefficients("A", 3);
    const std::vector<scalar> b = requiredCoefficients("B", 4);
    setCoefficients(a.data(), b.data());
    sizeOutputs();
}

scalar* ThirdOrderIIR::process(scalar* in, uint64_t n) {
    // The check comes before any filtering, so a refused block changes neither the output buffer
    // nor the signal state.
    if (n > static_cast<uint64_t>(maxBlockSize))
        throw QELException(prefix() + "block of " + toString(static_cast<unsigned long long>(n)) +
                           " samples exceeds maxBlockSize " + toString(static_cast<long long>(maxBlockSize)));
    process(in, outputBuffer.data(), n);
    return outputBuffer.data();
}

std::shared_ptr<ElementMeta> ThirdOrderIIR::getMeta() const { return BasicFilterMeta::of<ThirdOrderIIR>(); }

} // namespace qel
