/*
 * Turns the shared design properties into taps for the polyphase downsampler. read works on a copy
 * of the map, so the base's init sees the rounded-up Order while the caller's map stays unchanged.
 */
#include "engine/elements/ResamplingDecimator.h"

namespace qel {

ResamplingDecimator::ResamplingDecimator() : design("ResamplingDecimator") {}

void ResamplingDecimator::init(const std::string& elementName, const PropertyMap& elementProperties,
                               const std::shared_ptr<DSPContext>& elementContext) {
    PropertyMap properties = elementProperties;
    design.read(properties);
    factor = static_cast<size_t>(design.getFactor());
    const size_t order = static_cast<size_t>(design.getOrder());
    // Refused before the tap vector exists, rather than after allocating it.
    checkTapCount(order);
    designedTaps.assign(order, 0.0f);
    PolyphaseDownsampler::init(elementName, properties, elementContext);
    // With an absolute corner the taps stay zero here; samplingRateChanged designs them once a
    // rate is known.
    if (design.usesAbsoluteCorner()) return;
    design.designRelative(designedTaps);
    setCoefficients(designedTaps.data(), order);
}

void ResamplingDecimator::samplingRateChanged(float samplingRate) {
    // Empty taps mean init has not run yet.
    if (!design.usesAbsoluteCorner() || designedTaps.empty()) return;
    reset();
    design.designForRate(designedTaps, samplingRate);
    setCoefficients(designedTaps.data(), designedTaps.size());
}

} // namespace qel
