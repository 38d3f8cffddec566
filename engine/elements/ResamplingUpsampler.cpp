/*
 * Designs taps for the polyphase upsampler from the shared properties. The vector is sized to the
 * rounded-up count T, and the first Order entries are designed and multiplied by Factor before
 * being handed to setCoefficients. The entries from Order up to T stay zero.
 */
#include "engine/elements/ResamplingUpsampler.h"

namespace qel {

ResamplingUpsampler::ResamplingUpsampler() : design("ResamplingUpsampler") {}

void ResamplingUpsampler::init(const std::string& elementName, const PropertyMap& elementProperties,
                               const std::shared_ptr<DSPContext>& elementContext) {
    PropertyMap properties = elementProperties;
    design.read(properties);
    factor = static_cast<size_t>(design.getFactor());
    // Refused before the tap vector exists, rather than after allocating it.
    const size_t tapCount = roundedTapCount(static_cast<size_t>(design.getOrder()));
    designedTaps.assign(tapCount, 0.0f);
    PolyphaseUpsampler::init(elementName, properties, elementContext);
    if (design.usesAbsoluteCorner()) return;
    design.designRelative(designedTaps);
    // Applied after every design, because each design call rewrites the taps: Factor 4 turns taps
    // summing to 1 into taps summing to 4.
    applyGain();
    setCoefficients(designedTaps.data(), designedTaps.size());
}

void ResamplingUpsampler::samplingRateChanged(float samplingRate) {
    // With a relative corner, or before init has run, there is nothing to redesign.
    if (!design.usesAbsoluteCorner() || designedTaps.empty()) return;
    reset();
    design.designForRate(designedTaps, samplingRate);
    applyGain();
    setCoefficients(designedTaps.data(), static_cast<size_t>(design.getOrder()));
}

void ResamplingUpsampler::applyGain() {
    const scalar gain = static_cast<scalar>(factor);
    const size_t order = static_cast<size_t>(design.getOrder());
    for (size_t i = 0; i < order; ++i) designedTaps[i] = designedTaps[i] * gain;
}

} // namespace qel
