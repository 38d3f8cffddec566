#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/elements/PolyphaseUpsampler.h"
#include "engine/elements/ResamplingDesign.h"

namespace qel {

// The polyphase upsampler with taps it designs itself (ResamplingDesign): a
// Kaiser-windowed sinc low-pass of "Order" taps, scaled to sum to Factor for
// unity pass-band gain after the zero-stuffing, from a relative corner once at
// init or from an absolute corner at every rate it is told (which also clears
// the history). Block processing is the base's.
//
// Threading: as the base; the design runs in init and samplingRateChanged only.
class ResamplingUpsampler : public PolyphaseUpsampler {
public:
    ResamplingUpsampler();

    using PolyphaseUpsampler::init;

    void init(const std::string& name, const PropertyMap& properties,
              const std::shared_ptr<DSPContext>& context) override;
    // Absolute corner: clears the history and designs the taps for the rate.
    void samplingRateChanged(float samplingRate) override;

private:
    // The design's Order taps times Factor.
    void applyGain();

    ResamplingDesign design;
    // T entries: Order designed taps, then zeros up to a multiple of Factor.
    std::vector<scalar> designedTaps;
};

} // namespace qel
