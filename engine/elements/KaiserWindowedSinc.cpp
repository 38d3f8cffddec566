/*
 * Builds symmetric windowed-sinc low-pass taps. design first gets the Kaiser shape from beta, then
 * uses besselI0 both for the window's normaliser I0(beta) and for each tap's window value. It
 * fills the two mirrored halves from the centre outwards and finally rescales them to a unit sum,
 * or to factor with finalGain.
 */
#include "engine/elements/KaiserWindowedSinc.h"

#include <cmath>
#include <stdexcept>

namespace qel::filterdesign {

double KaiserWindowedSinc::beta(double attenuation) {
    // For 60 dB this gives 0.1102 · 51.3 = 5.65326; below 21 dB beta is 0, so every window value
    // is 1 (rectangular).
    if (attenuation > 50.0) return 0.1102 * (attenuation - 8.7);
    if (attenuation >= 21.0) return 0.5842 * std::pow(attenuation - 21.0, 0.4) + 0.07886 * (attenuation - 21.0);
    return 0.0;
}

double KaiserWindowedSinc::besselI0(double x) {
    const double ax = std::fabs(x);
    // Both branches are even in x: the small-argument polynomial is in (x/3.75)², and the large
    // one uses |x| throughout.
    if (ax < 3.75) {
        const double r = x / 3.75;
        const double t = r * r;
        const double t2 = t * t;
        const double t3 = t2 * t;
        const double t4 = t3 * t;
        const double t5 = t4 * t;
        const double t6 = t5 * t;
        return 1.0 + 3.5156229 * t + 3.0899424 * t2 + 1.2067492 * t3 + 0.2659732 * t4 + 0.0360768 * t5 +
               0.0045813 * t6;
    }
    const double u = 3.75 / ax;
    const double u2 = u * u;
    const double u3 = u2 * u;
    const double u4 = u3 * u;
    const double u5 = u4 * u;
    const double u6 = u5 * u;
    const double u7 = u6 * u;
    const double u8 = u7 * u;
    const double series = 0.39894228 + 0.01328592 * u + 0.00225319 * u2 - 0.00157565 * u3 + 0.00916281 * u4 -
                          0.02057706 * u5 + 0.02635537 * u6 - 0.01647633 * u7 + 0.00392377 * u8;
    return std::exp(ax) / std::sqrt(ax) * series;
}

void KaiserWindowedSinc::design(std::vector<scalar>& taps, int32_t tapCount, float cutoff, float attenuation,
                                float factor, bool finalGain) {
    if (tapCount < 1 || taps.size() < static_cast<size_t>(tapCount))
        throw std::invalid_argument("KaiserWindowedSinc: tap count must be at least 1 and fit the tap vector");
    const size_t count = static_cast<size_t>(tapCount);

    // One tap leaves the window undefined (its argument is 0 / 0); the only
    // single-tap low-pass with the promised sum is the unit impulse.
    if (count == 1) {
        taps[0] = finalGain ? factor : 1.0f;
        return;
    }

    const double b = beta(static_cast<double>(attenuation));
    const double denominator = besselI0(b);
    // For 4 taps centre is 1: k = 0 writes taps 0 and 3 with h = 1, and k = 1 writes taps 1 and 2
    // with h = 0.
    const int32_t centre = (tapCount - 1) / 2;
    constexpr float twoPi = 6.2831855f;
    constexpr float pi = 3.1415927f;
    const float omega = twoPi * cutoff;

    for (int32_t k = 0; k <= centre; ++k) {
        const int32_t h = centre - k;
        float s;
        if (h == 0) {
            s = 2.0f * cutoff;
        } else {
            const float distance = static_cast<float>(h);
            s = std::sin(omega * distance) / (pi * distance);
        }
        s = s * factor;

        // x is 0 at the centre and reaches 1 at the outer taps of an odd count, whose window is
        // then 1 / I0(beta).
        const double x = 2.0 * static_cast<double>(h) / static_cast<double>(tapCount - 1);
        float w = static_cast<float>(besselI0(b * std::sqrt(1.0 - x * x)) / denominator);
        // A non-finite window ratio becomes 0, so it cannot poison the sum below.
        if (!std::isfinite(w)) w = 0.0f;

        const float tap = s * w;
        taps[static_cast<size_t>(k)] = tap;
        taps[count - 1 - static_cast<size_t>(k)] = tap;
    }

    float sum = 0.0f;
    for (size_t i = 0; i < count; ++i) sum = sum + taps[i];
    const float r = 1.0f / sum;
    // r is tested as well as sum, since a tiny nonzero sum can still give an infinite reciprocal.
    if (sum == 0.0f || !std::isfinite(r)) {
        for (size_t i = 0; i < count; ++i) taps[i] = 0.0f;
        return;
    }
    for (size_t i = 0; i < count; ++i) taps[i] = taps[i] * r;
    // The earlier multiplication by factor is divided out by normalisation, so only this step
    // makes the taps sum to factor.
    if (finalGain)
        for (size_t i = 0; i < count; ++i) taps[i] = taps[i] * factor;
}

} // namespace qel::filterdesign
