/*
 * Gives the decimator's cutoff from the fast input rate it receives: a Hz corner is divided by
 * that rate, a relative corner by the factor.
 */
#include "engine/elements/WindowedSincDecimator.h"

namespace qel {

WindowedSincDecimator::WindowedSincDecimator() : WindowedSincTaps("WindowedSincDecimator", false) {}

// For example, a relative corner of 0.4 with factor 4 gives 0.1 cycles per fast sample.
float WindowedSincDecimator::cutoffFor(float samplingRate) const {
    return settings.useCornerFrequency ? settings.cornerFrequency / samplingRate
                                       : settings.relativeCorner / static_cast<float>(getFactor());
}

} // namespace qel
