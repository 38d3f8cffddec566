/*
 * Decimates one channel: each block runs through the inherited low-pass cascade at the input rate,
 * and every factor-th filtered sample, counted from index 0 of the block, is copied into the
 * element's own buffer, which the single output pointer names. Block sizes are counted in input
 * samples and only grow, and the design frequency and graph multiplier are derived from the
 * factor.
 */
#include "engine/elements/IirDecimator.h"

#include <algorithm>

#include "engine/core/BasicFilterMeta.h"
#include "engine/core/InvalidArgumentException.h"
#include "engine/core/Util.h"

namespace qel {

IirDecimator::IirDecimator()
    : IirRateConverter("IirDecimator", "decimation filter ", "iin"), outputs(1, nullptr) {}

IirDecimator::~IirDecimator() = default;

void IirDecimator::process(const std::vector<const scalar*>& inputs, uint64_t framesPerBuffer) {
    if (off) return;
    if (factor < 1) throw QELException(prefix() + "Invalid factor " + toString(factor));
    // The buffer and the sections were sized for maxBlockSize input samples, so a longer block
    // would run past them.
    if (framesPerBuffer > static_cast<uint64_t>(maxBlockSize))
        throw InvalidArgumentException(prefix() + "framesPerBuffer (" +
                                       toString(static_cast<unsigned long long>(framesPerBuffer)) +
                                       ") is greater than maxBlockSize (" + toString(static_cast<long long>(maxBlockSize)) +
                                       ").");
    const scalar* filtered = runSections(inputs[0], framesPerBuffer);
    // The grid restarts with every block.
    const uint64_t step = static_cast<uint64_t>(factor);
    // With 10 frames and factor 3, k runs from 0 to 3 and keeps filtered samples 0, 3, 6 and 9.
    for (uint64_t k = 0; k * step < framesPerBuffer; ++k) buffer[k] = filtered[k * step];
}

void IirDecimator::checkMaxBlockSize(int64_t n) const {
    if (n < 1 || n > MaxBufferSamples)
        throw QELException(prefix() + "Invalid maxBlockSize" + toString(static_cast<long long>(n)));
}

void IirDecimator::setMaxBlockSize(int64_t n) {
    checkMaxBlockSize(n);
    if (n <= maxBlockSize) return;
    maxBlockSize = n;
    for (const std::shared_ptr<Filter>& section : sections) section->setMaxBlockSize(n);
    std::vector<scalar>(static_cast<size_t>(n), 0.0f).swap(buffer);
    // The swap replaces the storage, so the published pointer has to be refreshed.
    outputs[0] = buffer.data();
}

const std::vector<scalar*>& IirDecimator::getOutputs() const { return outputs; }

std::shared_ptr<ElementMeta> IirDecimator::getMeta() const { return BasicFilterMeta::of<IirDecimator>(); }

// A relative corner is per output sample while the sections run factor times faster, so 0.4 with
// factor 4 designs at 0.1.
float IirDecimator::computeDesignFrequency(float samplingRate) const {
    if (cornerGiven) return cornerFrequency / samplingRate;
    return relativeCornerFrequency / static_cast<float>(factor);
}

uint64_t IirDecimator::outputsFor(uint64_t framesPerBuffer) const { return framesPerBuffer / static_cast<uint64_t>(factor); }

double IirDecimator::graphMultiplier() const { return 1.0 / static_cast<double>(factor); }

} // namespace qel
