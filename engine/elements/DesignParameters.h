#pragma once

#include <cstdint>

namespace qel {
namespace filterdesign {

// Option bits of DesignParameters::options.
inline constexpr uint32_t OPT_BESSEL = 0x1;        // Bessel prototype
inline constexpr uint32_t OPT_BUTTERWORTH = 0x2;   // Butterworth prototype
inline constexpr uint32_t OPT_CHEBYSHEV = 0x4;     // Chebyshev prototype (uses ripple)
inline constexpr uint32_t OPT_RESONATOR = 0x8;     // 2-pole resonator (alpha1, Q, infiniteQ)
inline constexpr uint32_t OPT_INTEGRATOR = 0x10;   // proportional integrator (order 1, alpha1)
inline constexpr uint32_t OPT_LOW_PASS = 0x20;
inline constexpr uint32_t OPT_HIGH_PASS = 0x40;
inline constexpr uint32_t OPT_BAND_PASS = 0x80;    // also a resonator type
inline constexpr uint32_t OPT_BAND_STOP = 0x100;   // also a resonator type (notch)
inline constexpr uint32_t OPT_ALLPASS = 0x200;     // resonator type only
inline constexpr uint32_t OPT_CORNER = 0x400;      // alpha1 (and alpha2) are given
inline constexpr uint32_t OPT_ORDER = 0x1000;      // order is given
inline constexpr uint32_t OPT_POLE_MASK = 0x2000;  // poleMask is given; otherwise every candidate pole is used
inline constexpr uint32_t OPT_NO_PREWARP = 0x4000; // corner frequencies are not prewarped
inline constexpr uint32_t OPT_MATCHED_Z = 0x8000;  // matched z-transform (implies no prewarping)
inline constexpr uint32_t OPT_EXTRA_ZERO = 0x10000; // a zero pair on the unit circle at alpha3

inline constexpr int maxRoots = 512;

// What a caller asks of design() and what it gets back. Frequencies are in
// cycles per sample.
struct DesignParameters {
    int32_t order = 0;     // number of prototype poles
    double alpha1 = 0.0;   // corner, lower band edge or resonator centre
    double alpha2 = 0.0;   // upper band edge (band-pass, band-stop)
    double alpha3 = 0.0;   // frequency of the extra zero pair
    uint32_t options = 0;  // OPT_* bits
    uint32_t poleMask = 0; // prototype poles to use, lowest bit first
    double ripple = 0.0;   // Chebyshev pass-band ripple in dB, negative
    double Q = 0.0;        // resonator quality factor
    bool infiniteQ = false; // resonator poles on the unit circle

    // Outputs: y[n] = sum numerator[k] x[n-k] + sum denominator[k] y[n-1-k].
    double numerator[maxRoots + 1] = {};   // k = 0 ... number of zeros
    double denominator[maxRoots + 1] = {}; // k = 0 ... number of poles - 1
    double gain = 0.0;                     // magnitude of the response at DC
};

// Designs a recursive filter from an analogue prototype (Bessel, Butterworth,
// Chebyshev; low-pass, high-pass, band-pass, band-stop; order 1 to 10) by the
// bilinear transform (prewarped unless asked otherwise) or the matched
// z-transform, or a 2-pole resonator, or a proportional integrator.
//
// Failures are standard exceptions (std::invalid_argument, std::out_of_range,
// std::domain_error, std::runtime_error) and leave every output word as it was.
// Reentrant; allocates its working storage per call.
void design(DesignParameters& parameters);

} // namespace filterdesign
} // namespace qel
