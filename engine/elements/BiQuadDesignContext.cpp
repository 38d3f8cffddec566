/*
 * Builds and checks the record for one RBJ second-order section. The constructor stores gain,
 * bandwidth, Q, slope and frequency. It refuses any family other than RBJ, any type outside the
 * eight biquad types, and any frequency outside [0, 0.5). Only then does it mark the family and
 * the type in the inherited option bits.
 */
#include "engine/elements/BiQuadDesignContext.h"

#include "engine/core/InvalidArgumentException.h"
#include "engine/core/Util.h"

namespace qel {
namespace filterdesign {

namespace {
// True for exactly the eight listed constants; every other value falls to false.
bool isBiquadType(int type) {
    switch (type) {
    case LOW_PASS:
    case HIGH_PASS:
    case BAND_PASS:
    case ALLPASS:
    case NOTCH:
    case LOW_SHELF:
    case HIGH_SHELF:
    case PEAKING:
        return true;
    default:
        return false;
    }
}
} // namespace

BiQuadDesignContext::BiQuadDesignContext(int family, int type, double gainDb, double bandwidthOctaves,
                                         double qValue, double slopeValue, double frequencyValue)
    : DesignContext(2), gain(gainDb), bandwidth(bandwidthOctaves), q(qValue), slope(slopeValue),
      frequency(frequencyValue) {
    if (family != RBJ) throw InvalidArgumentException("BiQuadDesignContext: Filter type must be RBJ");
    if (!isBiquadType(type))
        throw InvalidArgumentException("BiQuadDesignContext: type must be one of the following: LOW_PASS, "
                                       "HIGH_PASS, BAND_PASS, LOW_SHELF, HIGH_SHELF, ALLPASS, NOTCH, PEAKING.");
    // Written as a positive range test so that NaN is refused too.
    if (!(frequency >= 0.0 && frequency < 0.5))
        throw InvalidArgumentException("BiQuadDesignContext: frequency outside [0, 0.5). frequency=" +
                                       toString(frequency));
    // The family and the type each set their own bit in the inherited options, indexed by their
    // integer value.
    options.set(RBJ);
    options.set(static_cast<std::size_t>(type));
}

BiQuadDesignContext::~BiQuadDesignContext() = default;

} // namespace filterdesign
} // namespace qel
