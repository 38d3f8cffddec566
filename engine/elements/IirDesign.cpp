#include "engine/elements/IirDesign.h"

#include <climits>
#include <cmath>
#include <numbers>
#include <vector>

#include "engine/elements/Complex.h"
#include "engine/elements/DesignParameters.h"

namespace dsp {

namespace {

using namespace qel::filterdesign;

constexpr double pi = std::numbers::pi;

// |H(e^jw)| of the designed recurrence, count poles and count + 1 numerator words.
double magnitudeAt(const DesignParameters& p, std::size_t count, double omega) {
    Complex top{0.0, 0.0}, bot{1.0, 0.0};
    for (std::size_t k = 0; k <= count; ++k) {
        const Complex delay = expj(-omega * static_cast<double>(k));
        top = {top.re + p.numerator[k] * delay.re, top.im + p.numerator[k] * delay.im};
    }
    for (std::size_t k = 0; k < count; ++k) {
        const Complex delay = expj(-omega * static_cast<double>(k + 1));
        bot = {bot.re - p.denominator[k] * delay.re, bot.im - p.denominator[k] * delay.im};
    }
    const Complex h = complexDivide(top, bot);
    return std::hypot(h.re, h.im);
}

// Where the band-pass transform puts the prototype's DC: the digital image of
// the geometric centre of the (prewarped) analogue band edges.
double bandCentre(const IirDesignContext& record) {
    const bool matchedZ = record.options.test(MATCHED_Z);
    const bool prewarp = !(matchedZ || record.options.test(NO_PREWARP));
    auto warped = [prewarp](double f) { return prewarp ? std::tan(pi * f) / pi : f; };
    const double w0 = 2.0 * pi * std::sqrt(warped(record.fc1) * warped(record.fc2));
    return matchedZ ? w0 : 2.0 * std::atan(w0 / 2.0);
}

} // namespace

void iir_design(std::shared_ptr<IirDesignContext>& context) {
    IirDesignContext& record = *context;
    DesignParameters p;

    if (record.options.test(BESSEL)) {
        p.options |= OPT_BESSEL;
    } else if (record.options.test(CHEBYSHEV)) {
        p.options |= OPT_CHEBYSHEV;
        p.ripple = record.ripple;
    } else if (record.options.test(BUTTERWORTH)) {
        p.options |= OPT_BUTTERWORTH;
    }

    const bool band = record.options.test(BAND_PASS) || record.options.test(BAND_STOP);
    if (record.options.test(LOW_PASS)) {
        p.options |= OPT_LOW_PASS | OPT_CORNER;
        p.alpha1 = record.fc1;
    } else if (record.options.test(HIGH_PASS)) {
        p.options |= OPT_HIGH_PASS | OPT_CORNER;
        p.alpha1 = record.fc1;
    } else if (record.options.test(BAND_PASS)) {
        p.options |= OPT_BAND_PASS | OPT_CORNER;
        p.alpha1 = record.fc1;
        p.alpha2 = record.fc2;
    } else if (record.options.test(BAND_STOP)) {
        p.options |= OPT_BAND_STOP | OPT_CORNER;
        p.alpha1 = record.fc1;
        p.alpha2 = record.fc2;
    } else if (record.options.test(ALLPASS)) {
        p.options |= OPT_ALLPASS | OPT_CORNER;
        p.alpha1 = record.fc1;
    }

    if (record.options.test(NO_PREWARP)) p.options |= OPT_NO_PREWARP;
    if (record.options.test(MATCHED_Z)) p.options |= OPT_MATCHED_Z;
    // An order beyond int32 stays out of range instead of wrapping into one.
    p.order = record.order > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int32_t>(record.order);
    p.options |= OPT_ORDER;

    // The routine validates the order before the vectors are sized from it.
    design(p);
    const std::size_t count = band ? 2 * record.order : record.order;

    // The routine's gain is the response at DC, which is zero for high-pass
    // and band-pass designs: those are normalised where they pass.
    double gain = p.gain;
    if (record.options.test(HIGH_PASS)) gain = magnitudeAt(p, count, pi);
    else if (record.options.test(BAND_PASS)) gain = magnitudeAt(p, count, bandCentre(record));

    auto a = std::make_shared<std::vector<qel::scalar>>(count, 0.0f);
    auto b = std::make_shared<std::vector<qel::scalar>>(count + 1, 0.0f);
    for (std::size_t i = 0; i <= count; ++i) (*b)[i] = static_cast<qel::scalar>(p.numerator[i] / gain);
    for (std::size_t j = 0; j < count; ++j) (*a)[j] = -static_cast<qel::scalar>(p.denominator[j]);
    record.A = a;
    record.B = b;
}

} // namespace dsp
