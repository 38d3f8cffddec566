#pragma once

#include <cstddef>

#include "engine/elements/DesignContext.h"

namespace qel {
namespace filterdesign {

// The record of one Bessel, Butterworth or Chebyshev design (see
// dsp::iir_design). A and B stay empty until the design fills them. The
// switches NO_PREWARP and MATCHED_Z are set in options after construction.
//
// Threading: a record belongs to the thread that designs with it; never shared.
class IirDesignContext : public DesignContext {
public:
    // family: BESSEL, BUTTERWORTH or CHEBYSHEV; type: LOW_PASS, HIGH_PASS,
    // BAND_PASS, BAND_STOP or ALLPASS (Options values). fc1 and, for the band
    // types, fc2 in (0, 0.5) cycles per sample; ripple in dB below 0 for
    // CHEBYSHEV; order > 0. Throws InvalidArgumentException otherwise.
    IirDesignContext(int family, int type, std::size_t order, double fc1, double fc2, double ripple);
    ~IirDesignContext() override;

    double fc1;    // lower or only corner, cycles per sample
    double fc2;    // upper corner of BAND_PASS and BAND_STOP
    double ripple; // Chebyshev pass-band ripple in dB, negative
};

} // namespace filterdesign
} // namespace qel
