/*
 * Reads and validates the windowed-sinc settings, and produces taps. read fixes which corner form
 * is used and the attenuation. design turns the current designCutoff into Kaiser-windowed sinc
 * taps, or into zeros when no cutoff is usable.
 */
#include "engine/elements/WindowedSincDesign.h"

#include <algorithm>
#include <cmath>

#include "engine/core/InvalidArgumentException.h"
#include "engine/core/Util.h"
#include "engine/elements/KaiserWindowedSinc.h"

namespace qel {

void WindowedSincDesign::read(const std::string& className, const std::string& elementName,
                              const PropertyMap& properties) {
    const auto corner = properties.find("CornerFrequency");
    // CornerFrequency wins when both are given; RelativeCornerFrequency is then neither read nor
    // checked.
    useCornerFrequency = corner != properties.end();
    if (useCornerFrequency) {
        cornerFrequency = Util::floatConverter(corner->second);
        // Written as a negated test so NaN is refused as well.
        if (!(cornerFrequency > 0.0f))
            throw InvalidArgumentException(className + ": cornerFrequency must be greater than 0. CornerFrequency=" +
                                           toString(cornerFrequency) + " Name=" + elementName);
    } else {
        const auto relative = properties.find("RelativeCornerFrequency");
        if (relative == properties.end())
            throw QELException(className +
                               ": Either RelativeCornerFrequency or CornerFrequency must be defined. Name=" +
                               elementName);
        relativeCorner = Util::floatConverter(relative->second);
        // The relative corner is a fraction of the slow rate and must stay below 0.5, that rate's
        // Nyquist; NaN fails the negated test.
        if (!(relativeCorner > 0.0f && relativeCorner < 0.5f))
            throw InvalidArgumentException(
                className +
                ": Invalid relative corner frequency. RelativeCornerFrequency must be in (0.0, 0.5). "
                "RelativeCornerFrequency=" +
                toString(relativeCorner) + " Name=" + elementName);
    }

    const auto attenuationText = properties.find("Attenuation");
    if (attenuationText == properties.end())
        throw QELException(className + ": Attenuation must be specified. Name=" + elementName);
    attenuation = Util::stringToFloat(attenuationText->second);
    // The attenuation must exceed 1; the negated test also refuses NaN.
    if (!(attenuation > 1.0f))
        throw InvalidArgumentException(className + ": Attenuation must be greater than 1. Attenuation=" +
                                       toString(attenuation) + " Name=" + elementName);
}

void WindowedSincDesign::design(std::vector<scalar>& taps, float factor, bool finalGain) const {
    // With no taps there is nothing to design or clear.
    if (taps.empty()) return;
    // The initial -1 (no rate yet), zero, NaN or an infinite cutoff all give all-zero taps instead
    // of a call into the designer.
    if (!(designCutoff > 0.0f) || !std::isfinite(designCutoff)) {
        std::fill(taps.begin(), taps.end(), 0.0f);
        return;
    }
    // The vector's size is passed as the tap count, so the caller's resize to Order + 1 sets the
    // filter length.
    filterdesign::KaiserWindowedSinc::design(taps, static_cast<int32_t>(taps.size()), designCutoff, attenuation,
                                             factor, finalGain);
}

} // namespace qel
