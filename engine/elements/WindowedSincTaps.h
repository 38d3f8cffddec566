#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/elements/WindowedSincDesign.h"

namespace qel {

// A polyphase FIR element (PolyphaseFirDecimator or PolyphaseFirInterpolator)
// that designs its own taps: a Kaiser-windowed sinc low-pass from
// "RelativeCornerFrequency" (a fraction of the slow rate) or "CornerFrequency"
// (Hz), and "Attenuation" (dB). The taps are designed again on every
// sampling-rate notification and every "Order" change, and handed to the base
// as its "B". What differs between the two directions is the cutoff a rate
// gives and whether the taps sum to Factor or to 1.
//
// Threading: as the base; the design runs on rate and order changes, never in
// process.
template <class Polyphase>
class WindowedSincTaps : public Polyphase {
public:
    using Polyphase::init;
    using Polyphase::propertyChanged;

    // The base's properties, then the corner and the attenuation. Designs
    // nothing: the first rate does.
    void init(const std::string& elementName, const PropertyMap& elementProperties,
              const std::shared_ptr<DSPContext>& elementContext) override {
        Polyphase::init(elementName, elementProperties, elementContext);
        settings.read(className, this->name, elementProperties);
        workTaps = std::make_shared<std::vector<scalar>>(static_cast<size_t>(this->getOrder() + 1), 0.0f);
    }

    // Not forwarded to a properties handler.
    void samplingRateChanged(float samplingRate) override {
        settings.designCutoff = cutoffFor(samplingRate);
        designAndHandOver();
    }

    // The base's; an "Order" change redesigns at once with the current cutoff.
    void propertyChanged(const std::string& propertyName, scalar value) override {
        Polyphase::propertyChanged(propertyName, value);
        if (propertyName != "Order" || !workTaps) return;
        workTaps->resize(static_cast<size_t>(this->getOrder() + 1), 0.0f);
        designAndHandOver();
    }

protected:
    // tapsSumToFactor: the interpolator's taps carry its gain of Factor.
    WindowedSincTaps(const char* designerName, bool tapsSumToFactor)
        : className(designerName), sumToFactor(tapsSumToFactor) {}

    // The cutoff in cycles per fast-rate sample for a sampling-rate notification.
    virtual float cutoffFor(float samplingRate) const = 0;

    WindowedSincDesign settings;

private:
    void designAndHandOver() {
        if (!workTaps) return;
        settings.design(*workTaps, static_cast<float>(this->getFactor()), sumToFactor);
        Polyphase::propertyChanged("B", workTaps);
    }

    const char* className;
    bool sumToFactor;
    std::shared_ptr<std::vector<scalar>> workTaps;
};

} // namespace qel
