#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/Types.h"

namespace qel::filterdesign {

// Linear-phase FIR low-pass taps: an ideal low-pass impulse response (a sinc)
// shaped by a Kaiser window whose shape follows from the wanted stopband
// attenuation, normalised to unit sum. Shared by the multirate elements that
// design their own taps.
//
// The arithmetic is deliberately mixed: the window in double precision, the
// sinc, products and normalisation in single precision, so that a given set of
// inputs always gives the same taps.
//
// Threading: pure, no state; runs on whichever thread announces a rate or an
// order change, never inside block processing. Allocates nothing.
class KaiserWindowedSinc {
public:
    // Kaiser's rule for the shape parameter from a stopband attenuation in dB.
    static double beta(double attenuation);

    // Modified Bessel function of the first kind, order zero (polynomial
    // approximations split at 3.75).
    static double besselI0(double x);

    // Writes tapCount taps into taps[0 .. tapCount - 1]; entries beyond are left
    // alone. cutoff is in cycles per sample of the rate the taps run at;
    // factor is the element's rate factor, and with finalGain the taps sum to
    // factor instead of 1. The taps are symmetric, with a delay of
    // (tapCount - 1) / 2 samples.
    //
    // A single tap is the unit impulse (times factor with finalGain). Taps
    // that cannot be normalised (they sum to zero, as for a cutoff of 0) are
    // all set to 0.
    //
    // tapCount below 1 or a vector shorter than tapCount: std::invalid_argument.
    static void design(std::vector<scalar>& taps, int32_t tapCount, float cutoff, float attenuation, float factor,
                       bool finalGain);
};

} // namespace qel::filterdesign
