#pragma once

#include "engine/elements/PolyphaseFirInterpolator.h"
#include "engine/elements/WindowedSincTaps.h"

namespace qel {

// The polyphase FIR interpolator with windowed-sinc taps it designs itself
// (see WindowedSincTaps). The taps sum to Factor; the rate it is told is the
// slow input rate.
class WindowedSincInterpolator : public WindowedSincTaps<PolyphaseFirInterpolator> {
public:
    WindowedSincInterpolator();

protected:
    float cutoffFor(float samplingRate) const override;
};

} // namespace qel
