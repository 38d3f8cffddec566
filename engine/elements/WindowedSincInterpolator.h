#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/elements/PolyphaseFirInterpolator.h"
#include "engine/elements/WindowedSincDesign.h"

namespace qel {

// The polyphase FIR interpolator with taps it designs itself: a
// Kaiser-windowed sinc low-pass from "RelativeCornerFrequency" (a fraction of
// the slow rate) or "CornerFrequency" (Hz), and "Attenuation" (dB). The taps
// sum to Factor. They are designed again on every sampling-rate notification
// and every "Order" change, and handed to the base as its "B".
//
// Threading: as the base; the design runs on rate and order changes, never in
// process.
class WindowedSincInterpolator : public PolyphaseFirInterpolator {
public:
    WindowedSincInterpolator();

    using PolyphaseFirInterpolator::propertyChanged;

    // The base's properties, then the corner and the attenuation. Designs
    // nothing: the first rate does.
    void init(const std::string& name, const PropertyMap& properties,
              const std::shared_ptr<DSPContext>& context) override;
    void init(const std::string& name, const std::shared_ptr<DSPContext>& context) override;

    // The rate told is the slow input rate. Not forwarded to a properties handler.
    void samplingRateChanged(float samplingRate) override;
    // The base's; an "Order" change redesigns at once with the current cutoff.
    void propertyChanged(const std::string& name, scalar value) override;

private:
    void designAndHandOver();

    WindowedSincDesign settings;
    std::shared_ptr<std::vector<scalar>> workTaps;
};

} // namespace qel
