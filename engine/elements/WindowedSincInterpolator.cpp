/*
 * Gives the interpolator's cutoff in cycles per fast sample from the slow rate it receives, so
 * both corner forms are further divided by the factor.
 */
#include "engine/elements/WindowedSincInterpolator.h"

namespace qel {

WindowedSincInterpolator::WindowedSincInterpolator() : WindowedSincTaps("WindowedSincInterpolator", true) {}

// For example, 1000 Hz at 48000 Hz with factor 2 gives 1000 / 48000 / 2, about 0.0104.
float WindowedSincInterpolator::cutoffFor(float samplingRate) const {
    const float f = static_cast<float>(getFactor());
    return settings.useCornerFrequency ? settings.cornerFrequency / samplingRate / f : settings.relativeCorner / f;
}

} // namespace qel
