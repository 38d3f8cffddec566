#include "engine/elements/WindowedSincDecimator.h"

namespace qel {

WindowedSincDecimator::WindowedSincDecimator() = default;

void WindowedSincDecimator::init(const std::string& elementName, const PropertyMap& elementProperties,
                                 const std::shared_ptr<DSPContext>& elementContext) {
    PolyphaseFirDecimator::init(elementName, elementProperties, elementContext);
    settings.read("WindowedSincDecimator", name, elementProperties);
    workTaps = std::make_shared<std::vector<scalar>>(static_cast<size_t>(getOrder() + 1), 0.0f);
}

void WindowedSincDecimator::init(const std::string& elementName, const std::shared_ptr<DSPContext>& elementContext) {
    PolyphaseFirDecimator::init(elementName, elementContext);
}

void WindowedSincDecimator::samplingRateChanged(float samplingRate) {
    settings.designCutoff = settings.useCornerFrequency ? settings.cornerFrequency / samplingRate
                                                        : settings.relativeCorner / static_cast<float>(getFactor());
    designAndHandOver();
}

void WindowedSincDecimator::propertyChanged(const std::string& propertyName, scalar value) {
    PolyphaseFirDecimator::propertyChanged(propertyName, value);
    if (propertyName != "Order" || !workTaps) return;
    workTaps->resize(static_cast<size_t>(getOrder() + 1), 0.0f);
    designAndHandOver();
}

void WindowedSincDecimator::designAndHandOver() {
    if (!workTaps) return;
    settings.design(*workTaps, static_cast<float>(getFactor()), false);
    PolyphaseFirDecimator::propertyChanged("B", workTaps);
}

} // namespace qel
