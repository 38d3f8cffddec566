/*
 * Decimates each block by the factor with the Fir's taps. The block is copied behind the kept
 * history, and each kept output is a reversed inner product over the tap groups, starting factor
 * inputs after the previous output. Outputs are computed four at a time while four remain, then
 * carryHistory(n) runs. Setting or checking the maximum block size requires the factor.
 */
#include "engine/elements/PolyphaseDownsampler.h"

#include <algorithm>
#include <cstring>

#include "engine/core/BasicFilterMeta.h"
#include "engine/core/OperationNotSupportedException.h"
#include "engine/core/Util.h"

namespace qel {

PolyphaseDownsampler::PolyphaseDownsampler() : MultirateFir("PolyphaseDownsampler") {}

void PolyphaseDownsampler::init(const std::string& elementName, const PropertyMap& elementProperties,
                                const std::shared_ptr<DSPContext>& elementContext) {
    // Factor is read first, so a missing or bad Factor is reported before the Fir is initialised.
    readFactor(elementProperties, elementName);
    Fir::init(elementName, elementProperties, elementContext);
}

void PolyphaseDownsampler::process(const scalar* in, scalar* out, uint64_t n) {
    if (n == 0 || in == nullptr || out == nullptr) return;
    checkBlockSize("PolyphaseDownsampler: ", n, maxBlockSize);
    // With no taps, each kept output is zero and the history is left untouched.
    if (taps == 0) {
        std::fill(out, out + (n + factor - 1) / factor, 0.0f);
        return;
    }
    scalar* h = history.data() + newestPosition();
    std::memcpy(h, in, n * sizeof(scalar));
    // Example: n = 10 with factor 4 gives 3 outputs for block positions 0, 4 and 8; that is fewer
    // than four, so all three take the single-output path.
    const uint64_t outputs = (n + factor - 1) / factor;
    uint64_t j = 0;
    for (; j + 4 <= outputs; j += 4)
        FourLaneProduct::reversedFour(groups.data(), groupCount, h + j * factor, factor, out + j);
    for (; j < outputs; ++j) out[j] = FourLaneProduct::reversed(groups.data(), groupCount, h + j * factor);
    carryHistory(n);
}

const std::vector<scalar>& PolyphaseDownsampler::getLastIterationResults() const {
    throw OperationNotSupportedException::of("PolyphaseDownsampler: ", "getLastIterationResult");
}

void PolyphaseDownsampler::checkMaxBlockSize(int64_t n) const {
    requireFactor();
    Fir::checkMaxBlockSize(n);
}

void PolyphaseDownsampler::setMaxBlockSize(int64_t n) {
    requireFactor();
    Fir::setMaxBlockSize(n);
}

std::shared_ptr<ElementMeta> PolyphaseDownsampler::getMeta() const {
    return BasicFilterMeta::of<PolyphaseDownsampler>();
}

} // namespace qel
