#include "engine/elements/WindowedSincInterpolator.h"

namespace qel {

WindowedSincInterpolator::WindowedSincInterpolator() = default;

void WindowedSincInterpolator::init(const std::string& elementName, const PropertyMap& elementProperties,
                                    const std::shared_ptr<DSPContext>& elementContext) {
    PolyphaseFirInterpolator::init(elementName, elementProperties, elementContext);
    settings.read("WindowedSincInterpolator", name, elementProperties);
    workTaps = std::make_shared<std::vector<scalar>>(static_cast<size_t>(getOrder() + 1), 0.0f);
}

void WindowedSincInterpolator::init(const std::string& elementName,
                                    const std::shared_ptr<DSPContext>& elementContext) {
    PolyphaseFirInterpolator::init(elementName, elementContext);
}

void WindowedSincInterpolator::samplingRateChanged(float samplingRate) {
    const float f = static_cast<float>(getFactor());
    settings.designCutoff = settings.useCornerFrequency ? settings.cornerFrequency / samplingRate / f
                                                        : settings.relativeCorner / f;
    designAndHandOver();
}

void WindowedSincInterpolator::propertyChanged(const std::string& propertyName, scalar value) {
    PolyphaseFirInterpolator::propertyChanged(propertyName, value);
    if (propertyName != "Order" || !workTaps) return;
    workTaps->resize(static_cast<size_t>(getOrder() + 1), 0.0f);
    designAndHandOver();
}

void WindowedSincInterpolator::designAndHandOver() {
    if (!workTaps) return;
    settings.design(*workTaps, static_cast<float>(getFactor()), true);
    PolyphaseFirInterpolator::propertyChanged("B", workTaps);
}

} // namespace qel
