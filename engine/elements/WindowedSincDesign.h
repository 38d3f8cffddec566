#pragma once

#include <string>
#include <vector>

#include "engine/core/Types.h"

namespace qel {

// The design settings that the windowed-sinc interpolator and decimator share:
// the corner (relative to the slow rate, or in Hz), the stopband attenuation,
// and the cutoff in cycles per fast-rate sample that the last rate gave.
//
// Threading: read by init; the cutoff and the design are updated on rate and
// order changes, between blocks.
class WindowedSincDesign {
public:
    // Reads "CornerFrequency", "RelativeCornerFrequency" and "Attenuation";
    // className and elementName go into the messages.
    void read(const std::string& className, const std::string& elementName, const PropertyMap& properties);

    // Order + 1 = taps.size() Kaiser-windowed sinc taps for the current cutoff
    // (with finalGain they sum to factor, otherwise to 1). While no usable
    // cutoff is known (before the first rate, or a rate that gives none) the
    // taps are all 0: the element stays silent rather than run on garbage.
    void design(std::vector<scalar>& taps, float factor, bool finalGain) const;

    float relativeCorner = -1.0f;
    // Cycles per sample of the fast rate; −1 until the first rate arrives.
    float designCutoff = -1.0f;
    float cornerFrequency = -1.0f;
    float attenuation = 0.0f;
    bool useCornerFrequency = true;
};

} // namespace qel
