#pragma once

#include "engine/elements/PolyphaseFirDecimator.h"
#include "engine/elements/WindowedSincTaps.h"

namespace qel {

// The polyphase FIR decimator with windowed-sinc taps it designs itself (see
// WindowedSincTaps). The taps sum to 1; the rate it is told is the fast
// input rate.
class WindowedSincDecimator : public WindowedSincTaps<PolyphaseFirDecimator> {
public:
    WindowedSincDecimator();

protected:
    float cutoffFor(float samplingRate) const override;
};

} // namespace qel
