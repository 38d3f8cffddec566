#pragma once

namespace qel {
namespace filterdesign {

// Filter family, response type and design switches. Each value is a bit
// position in a design record's option set (DesignContext::options), so the
// numbers are part of the records' layout and must not change.
enum Options {
    RBJ = 0,         // second-order cookbook design (biquad records only)
    BESSEL = 1,      // Bessel prototype
    BUTTERWORTH = 2, // Butterworth prototype
    CHEBYSHEV = 3,   // Chebyshev prototype with pass-band ripple
    LOW_PASS = 4,
    HIGH_PASS = 5,
    BAND_PASS = 6,
    BAND_STOP = 7,   // IIR records only
    ALLPASS = 8,
    NOTCH = 9,       // biquad records only
    LOW_SHELF = 10,  // biquad records only
    HIGH_SHELF = 11, // biquad records only
    PEAKING = 12,    // biquad records only
    NO_PREWARP = 13, // IIR design: corner frequencies are not prewarped
    MATCHED_Z = 14,  // IIR design: matched z-transform instead of the bilinear transform
};

// Size of a design record's option set: one flag per Options value.
inline constexpr unsigned OptionCount = 15;

} // namespace filterdesign
} // namespace qel
