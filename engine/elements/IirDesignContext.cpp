/*
 * Validates and stores the parameters of one IIR design. The family and the response type each set
 * one bit in options, the corners must lie strictly between 0 and half the sampling rate, and the
 * order passes checkOrder before it is stored.
 */
#include "engine/elements/IirDesignContext.h"

#include "engine/core/InvalidArgumentException.h"

namespace qel {
namespace filterdesign {

namespace {
// Positive range tests, so that NaN is refused as well.
bool inOpenHalfBand(double frequency) { return frequency > 0.0 && frequency < 0.5; }
} // namespace

IirDesignContext::IirDesignContext(int family, int type, std::size_t filterOrder, double corner1, double corner2,
                                   double rippleDb)
    : fc1(corner1), fc2(corner2), ripple(rippleDb) {
    if (family != BESSEL && family != BUTTERWORTH && family != CHEBYSHEV)
        throw InvalidArgumentException(
            "IirDesignContext: family must be one of the following: BESSEL, BUTTERWORTH, CHEBYSHEV.");
    // The type test is a range, so every value from LOW_PASS to ALLPASS counts as a response type.
    if (type < LOW_PASS || type > ALLPASS)
        throw InvalidArgumentException("IirDesignContext: type must be one of the following: LOW_PASS, HIGH_PASS, "
                                       "BAND_PASS, BAND_STOP, ALLPASS.");
    options.set(static_cast<std::size_t>(family));
    options.set(static_cast<std::size_t>(type));
    if (family == CHEBYSHEV && !(ripple < 0.0))
        throw InvalidArgumentException("IirDesignContext: ripple must be less than zero.");
    if (!inOpenHalfBand(fc1)) throw InvalidArgumentException("IirDesignContext: fc1 must be (0, 0.5).");
    // fc2 is tested only for the band types, so the other types accept any fc2, including 0.0.
    if ((type == BAND_PASS || type == BAND_STOP) && !inOpenHalfBand(fc2))
        throw InvalidArgumentException("IirDesignContext: fc2 must be (0, 0.5).");
    checkOrder(filterOrder);
    order = filterOrder;
}

IirDesignContext::~IirDesignContext() = default;

} // namespace filterdesign
} // namespace qel
