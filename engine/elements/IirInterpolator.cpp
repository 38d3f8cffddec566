/*
 * Interpolates one channel: each input sample is written at every factor-th place of a zeroed
 * buffer, and the whole stretched block runs through the inherited cascade at the output rate,
 * whose last section holds the result. Block sizes, the maxBlockSize field and the sections'
 * buffers are counted in output samples. After each design the first section gets a numerator
 * scaled by the factor.
 */
#include "engine/elements/IirInterpolator.h"

#include <algorithm>

#include "engine/core/BasicFilterMeta.h"
#include "engine/core/InvalidArgumentException.h"
#include "engine/core/Util.h"
#include "engine/elements/IirDesignContext.h"

namespace qel {

IirInterpolator::IirInterpolator() : IirRateConverter("IirInterpolator", "interpolation filter ", "in") {}

IirInterpolator::~IirInterpolator() = default;

void IirInterpolator::process(const std::vector<const scalar*>& inputs, uint64_t framesPerBuffer) {
    if (off) return;
    if (factor < 1) throw QELException(prefix() + "Invalid factor " + toString(factor));
    const uint64_t step = static_cast<uint64_t>(factor);
    const uint64_t outputCount = framesPerBuffer * step;
    // Since step is at least 1, a product below framesPerBuffer can only come from wrap-around, so
    // this test also refuses overflowing blocks.
    if (static_cast<uint64_t>(maxBlockSize) < outputCount || framesPerBuffer > outputCount)
        throw InvalidArgumentException(prefix() + "framesPerBuffer (" +
                                       toString(static_cast<unsigned long long>(framesPerBuffer)) +
                                       ") is greater than maxBlockSize (" + toString(static_cast<long long>(maxBlockSize)) +
                                       ").");
    // Only the first outputCount samples are used; zeroing them clears the previous block's values
    // from the gaps between the new samples.
    std::fill(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(outputCount), 0.0f);
    const scalar* in = inputs[0];
    for (uint64_t k = 0; k < framesPerBuffer; ++k) buffer[k * step] = in[k];
    runSections(buffer.data(), outputCount);
}

void IirInterpolator::checkMaxBlockSize(int64_t n) const {
    // Dividing the bound keeps the later product n * factor within MaxBufferSamples without
    // forming a product that could overflow.
    if (n < 1 || n > MaxBufferSamples / factor)
        throw QELException(prefix() + "Invalid maxBlockSize" + toString(static_cast<long long>(n)));
}

void IirInterpolator::setMaxBlockSize(int64_t n) {
    checkMaxBlockSize(n);
    const int64_t outputCount = n * factor;
    if (outputCount <= maxBlockSize) return;
    maxBlockSize = outputCount;
    for (const std::shared_ptr<Filter>& section : sections) section->setMaxBlockSize(outputCount);
    std::vector<scalar>(static_cast<size_t>(outputCount), 0.0f).swap(buffer);
}

const std::vector<scalar*>& IirInterpolator::getOutputs() const {
    return sections.at(sections.size() - 1)->getOutputs();
}

std::shared_ptr<ElementMeta> IirInterpolator::getMeta() const { return BasicFilterMeta::of<IirInterpolator>(); }

float IirInterpolator::computeDesignFrequency(float samplingRate) const {
    // The sections run at factor times the graph rate: 1000 Hz at 48000 Hz with factor 2 designs
    // at 1000 / 96000, about 0.0104.
    if (cornerGiven) return cornerFrequency / (static_cast<float>(factor) * samplingRate);
    return relativeCornerFrequency / static_cast<float>(factor);
}

uint64_t IirInterpolator::outputsFor(uint64_t framesPerBuffer) const { return framesPerBuffer * static_cast<uint64_t>(factor); }

double IirInterpolator::graphMultiplier() const { return static_cast<double>(factor); }

void IirInterpolator::designed(filterdesign::IirDesignContext& record) {
    // Only one output sample in factor carries the input: the first section
    // makes up the level the zeros take away.
    std::vector<scalar>& b = *record.B;
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<scalar>(factor) * b[i];
    sections.at(0)->propertyChanged("B", record.B);
}

} // namespace qel
