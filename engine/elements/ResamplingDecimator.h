#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/elements/PolyphaseDownsampler.h"
#include "engine/elements/ResamplingDesign.h"

namespace qel {

// The polyphase downsampler with taps it designs itself (ResamplingDesign):
// a Kaiser-windowed sinc low-pass of "Order" taps summing to 1, from a
// relative corner once at init or from an absolute corner at every rate it is
// told (which also clears the history). Block processing is the base's.
//
// Threading: as the base; the design runs in init and samplingRateChanged only.
class ResamplingDecimator : public PolyphaseDownsampler {
public:
    ResamplingDecimator();

    using PolyphaseDownsampler::init;

    void init(const std::string& name, const PropertyMap& properties,
              const std::shared_ptr<DSPContext>& context) override;
    // Absolute corner: clears the history and designs the taps for the rate.
    void samplingRateChanged(float samplingRate) override;

private:
    ResamplingDesign design;
    // The Order designed taps: the only ones handed to the base.
    std::vector<scalar> designedTaps;
};

} // namespace qel
