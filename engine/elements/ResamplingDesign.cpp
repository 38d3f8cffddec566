/*
 * Parses and checks the resampling filter properties, then designs the taps on demand. read fills
 * the fields and rewrites Order in the map. After that, designRelative or designForRate computes
 * the cutoff into the same field and hands all the values to the Kaiser-windowed sinc design. read
 * must come first: until it runs, order and factor are 0 and the cutoff is negative.
 */
#include "engine/elements/ResamplingDesign.h"

#include "engine/core/InvalidArgumentException.h"
#include "engine/core/Util.h"
#include "engine/elements/KaiserWindowedSinc.h"

namespace qel {

ResamplingDesign::ResamplingDesign(std::string name) : className(std::move(name)) {}

void ResamplingDesign::read(PropertyMap& properties) {
    const std::string prefix = className + ": ";
    const auto relative = properties.find("RelativeCornerFrequency");
    const bool hasRelative = relative != properties.end();
    // Setting the relative corner also clears the default absolute mode; an absolute entry found
    // below then throws, so only one mode remains.
    if (hasRelative) {
        useAbsoluteCorner = false;
        cutoff = Util::floatConverter(relative->second);
        // 0 is refused too: it would make every tap 0 and the design's
        // normalisation divide by zero.
        if (!(cutoff > 0.0f) || !(cutoff < 1.0f))
            throw InvalidArgumentException(
                prefix +
                "RelativeCornerFrequency must be between 0 and 1. RelativeCornerFrequency=" + relative->second);
    }
    const auto absolute = properties.find("AbsoluteCornerFrequency");
    if (absolute != properties.end()) {
        if (hasRelative)
            throw InvalidArgumentException(
                prefix + "RelativeCornerFrequency and AbsoluteCornerFrequency are defined. Only one is allowed.");
        useAbsoluteCorner = true;
        absoluteCorner = Util::floatConverter(absolute->second);
        // Negated so that NaN is refused as well as zero and negative values.
        if (!(absoluteCorner > 0.0f))
            throw InvalidArgumentException(
                prefix + "AbsoluteCornerFrequency must be greater than 0. AbsoluteCornerFrequency=" + absolute->second);
    }
    if (!hasRelative && absolute == properties.end())
        throw QELException(prefix + "Either RelativeCornerFrequency or AbsoluteCornerFrequency must be specified.");

    const auto orderText = properties.find("Order");
    if (orderText == properties.end()) throw QELException(prefix + "Order must be specified");
    order = Util::intConverter(orderText->second);
    if (order <= 0)
        throw InvalidArgumentException(prefix + "Order must be greater than zero. Order=" + orderText->second);

    const auto factorText = properties.find("Factor");
    if (factorText == properties.end()) throw QELException(prefix + "Factor must be specified");
    factor = Util::intConverter(factorText->second);
    if (factor <= 0)
        throw InvalidArgumentException(prefix + "Factor must be greater than 0. Factor=" + factorText->second);
    if (factor > MaxBufferSamples) throw InvalidArgumentException(prefix + "Invalid factor " + toString(factor));

    const auto attenuationText = properties.find("Attenuation");
    if (attenuationText == properties.end()) throw QELException(prefix + "Attenuation must be specified");
    attenuation = Util::floatConverter(attenuationText->second);
    if (!(attenuation > 1.0f))
        throw InvalidArgumentException(prefix +
                                       "Attenuation must be greater than 1. Attenuation=" + attenuationText->second);

    // In 64 bits: an order near the int range rounded up to a multiple of a
    // large factor does not fit an int.
    const uint64_t f = static_cast<uint64_t>(factor);
    // Rounds Order up to a multiple of Factor: Order 10 with Factor 4 gives 4·(9/4 + 1) = 12, and
    // Order 8 stays 8. The map's Order is overwritten so that the element's base sees T.
    tapCount = static_cast<size_t>(f * ((static_cast<uint64_t>(order) - 1) / f + 1));
    properties["Order"] = toString(static_cast<unsigned long long>(tapCount));
}

void ResamplingDesign::designRelative(std::vector<scalar>& taps) {
    // Overwrites the stored relative corner; for example, 0.8 with Factor 4 becomes 0.2.
    cutoff = cutoff / static_cast<float>(factor);
    design(taps);
}

void ResamplingDesign::designForRate(std::vector<scalar>& taps, float samplingRate) {
    // Recomputed from absoluteCorner each time, so repeated rate changes do not compound: 4000 Hz
    // with Factor 2 at 48000 Hz gives 4000/96000, about 0.0417.
    cutoff = absoluteCorner / (static_cast<float>(factor) * samplingRate);
    design(taps);
}

void ResamplingDesign::design(std::vector<scalar>& taps) const {
    filterdesign::KaiserWindowedSinc::design(taps, order, cutoff, attenuation, static_cast<float>(factor), false);
}

} // namespace qel
