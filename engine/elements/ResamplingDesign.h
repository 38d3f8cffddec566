#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/Types.h"

namespace qel {

// The design properties that the resampling decimator and upsampler share and
// their Kaiser-windowed sinc low-pass: "Order" counts taps; the corner is
// either "RelativeCornerFrequency" (a fraction of the slow rate, designed once)
// or "AbsoluteCornerFrequency" (in Hz, designed for every rate the element is
// told); "Factor" and "Attenuation" (dB) are required.
//
// Threading: read runs in the element's init; the designs at init or on a
// rate notification, never inside block processing. The designs allocate
// nothing.
class ResamplingDesign {
public:
    // className begins every message ("ResamplingDecimator").
    explicit ResamplingDesign(std::string className);

    // Reads and checks the properties in order (the first failure is
    // reported) and writes the rounded-up tap count T over "Order" in the map.
    void read(PropertyMap& properties);

    bool usesAbsoluteCorner() const { return useAbsoluteCorner; }
    int32_t getOrder() const { return order; }
    int32_t getFactor() const { return factor; }
    // T: Order rounded up to a multiple of Factor.
    size_t getTapCount() const { return tapCount; }

    // The relative corner divided by Factor; the first Order entries of taps,
    // summing to 1.
    void designRelative(std::vector<scalar>& taps);
    // The absolute corner divided by Factor × samplingRate; as designRelative.
    void designForRate(std::vector<scalar>& taps, float samplingRate);

private:
    void design(std::vector<scalar>& taps) const;

    std::string className;
    int32_t order = 0;
    int32_t factor = 0;
    // The relative corner as read, then the cutoff handed to the design.
    float cutoff = -1.0f;
    float absoluteCorner = -1.0f;
    float attenuation = 0.0f;
    bool useAbsoluteCorner = true;
    size_t tapCount = 0;
};

} // namespace qel
