/*
 * Checks the Kaiser-window filter designer: beta across its attenuation ranges, and the I0 Bessel
 * approximation against std::cyl_bessel_i on both sides of its split at 3.75. Each designed tap
 * set must be symmetric, sum to its gain, stay within a small tolerance of referenceTaps, and
 * leave a spare trailing entry untouched. Centre and edge taps of the 45-tap product designs are
 * checked against worked values. Even and one-tap lengths, a zero cutoff and invalid tap counts
 * are covered.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <numeric>
#include <stdexcept>
#include <vector>

#include "engine/elements/KaiserWindowedSinc.h"
#include "tests/engine/elements/MultirateTestSupport.h"

namespace {

using qel::filterdesign::KaiserWindowedSinc;
using multiratetest::referenceTaps;

TEST(KaiserWindowedSinc, BetaFollowsKaisersRuleInItsThreeRanges) {
    // For the middle range the expected value uses attenuation minus 21: at 48 dB that is 27, and
    // 0.5842·27^0.4 + 0.07886·27 ≈ 4.31. Above 50, beta is 0.1102·(A − 8.7), so 60 dB gives
    // 0.1102·51.3.
    const double middle48 = 0.5842 * std::pow(27.0, 0.4) + 0.07886 * 27.0;
    const double middle50 = 0.5842 * std::pow(29.0, 0.4) + 0.07886 * 29.0;
    struct Case {
        double attenuation;
        double beta;
    } cases[] = {{20.0, 0.0}, {21.0, 0.0}, {48.0, middle48}, {50.0, middle50}, {60.0, 0.1102 * 51.3}};
    for (const Case& c : cases) EXPECT_NEAR(KaiserWindowedSinc::beta(c.attenuation), c.beta, 1e-12) << c.attenuation;
    EXPECT_NEAR(KaiserWindowedSinc::beta(48.0), 4.31, 0.01);
    // No jump at 21, a small one at 50.
    EXPECT_NEAR(KaiserWindowedSinc::beta(21.000001), 0.0, 1e-2);
    EXPECT_NEAR(KaiserWindowedSinc::beta(50.000001), middle50, 0.05);
}

TEST(KaiserWindowedSinc, BesselI0MatchesTheExactFunctionOnBothSidesOfTheSplit) {
    EXPECT_EQ(KaiserWindowedSinc::besselI0(0.0), 1.0);
    // Negative inputs are compared with I0(|x|) because I0 is even. The ratio test bounds the
    // relative error at 3e-7.
    for (double x : {0.1, 1.0, 2.5, 3.7499, 3.75, 4.312, 8.0, 20.0, -2.0, -6.0}) {
        const double exact = std::cyl_bessel_i(0.0, std::fabs(x));
        EXPECT_NEAR(KaiserWindowedSinc::besselI0(x) / exact, 1.0, 3e-7) << x;
    }
    const double below = KaiserWindowedSinc::besselI0(std::nextafter(3.75, 0.0));
    const double at = KaiserWindowedSinc::besselI0(3.75);
    EXPECT_NEAR(below / at, 1.0, 1e-7);
}

struct KaiserCase {
    const char* label;
    int tapCount;
    float cutoff;
    float attenuation;
    float factor;
    bool finalGain;
};

class KaiserWindowedSincDesign : public ::testing::TestWithParam<KaiserCase> {};

TEST_P(KaiserWindowedSincDesign, IsSymmetricSumsToItsGainAndMatchesTheReference) {
    const KaiserCase& c = GetParam();
    // One spare entry beyond the taps must be left alone.
    std::vector<float> taps(static_cast<size_t>(c.tapCount) + 1, 7.0f);
    KaiserWindowedSinc::design(taps, c.tapCount, c.cutoff, c.attenuation, c.factor, c.finalGain);
    EXPECT_EQ(taps.back(), 7.0f);

    // With finalGain the taps must sum to the factor; without it they must sum to 1.
    const double gain = c.finalGain ? c.factor : 1.0;
    const std::vector<double> reference = referenceTaps(c.tapCount, c.cutoff, c.attenuation, gain);
    double sum = 0.0;
    for (int k = 0; k < c.tapCount; ++k) {
        EXPECT_EQ(taps[static_cast<size_t>(k)], taps[static_cast<size_t>(c.tapCount - 1 - k)]) << k;
        // Float sinc and rounding: a few ulps of the largest tap, not more.
        EXPECT_NEAR(taps[static_cast<size_t>(k)], reference[static_cast<size_t>(k)], 1e-5 * gain) << k;
        sum += taps[static_cast<size_t>(k)];
    }
    EXPECT_NEAR(sum, gain, 1e-5 * gain);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KaiserWindowedSincDesign,
    ::testing::Values(KaiserCase{"ProductInterpolator", 45, 0.485f / 4.0f, 48.0f, 4.0f, true},
                      KaiserCase{"ProductDecimator", 45, 0.485f / 4.0f, 48.0f, 4.0f, false},
                      KaiserCase{"EvenTaps", 4, 0.2f, 60.0f, 2.0f, false},
                      KaiserCase{"EvenLong", 32, 0.1f, 70.0f, 3.0f, true},
                      KaiserCase{"RectangularWindow", 9, 0.25f, 20.0f, 1.0f, false},
                      KaiserCase{"HighAttenuation", 63, 0.05f, 120.0f, 8.0f, true}),
    [](const auto& info) { return std::string(info.param.label); });

// For 45 taps the centre is index 22, and the outermost taps lie 22 samples away from it.
TEST(KaiserWindowedSinc, ProductCentreTapsAreTheQuotedValues) {
    std::vector<float> interpolator(45), decimator(45);
    KaiserWindowedSinc::design(interpolator, 45, 0.485f / 4.0f, 48.0f, 4.0f, true);
    KaiserWindowedSinc::design(decimator, 45, 0.485f / 4.0f, 48.0f, 4.0f, false);
    EXPECT_NEAR(interpolator[22], 0.9686, 1e-4);
    EXPECT_NEAR(decimator[22], 0.2421, 1e-4);
    // The outermost taps carry the window's edge value 1 / I0(beta).
    const double beta = KaiserWindowedSinc::beta(48.0);
    constexpr double pi = std::numbers::pi;
    const double edge = std::sin(2.0 * pi * (0.485 / 4.0) * 22.0) / (pi * 22.0) / std::cyl_bessel_i(0.0, beta);
    // Both taps carry the same normalisation, so it cancels in the ratio. The centre tap is the
    // sinc limit 2·fc times a window value of 1. The edge tap is the sinc at 22 samples times 1 /
    // I0(beta).
    EXPECT_NEAR(decimator[0] / decimator[22], edge / (2.0 * 0.485 / 4.0), 1e-5);
}

TEST(KaiserWindowedSinc, EvenTapCountsRepeatTheCentreValue) {
    std::vector<float> taps(4);
    // With 4 taps the centre falls between indices 1 and 2, so the taps pair as (1, 2) and (0, 3),
    // and the middle pair is the largest.
    KaiserWindowedSinc::design(taps, 4, 0.2f, 48.0f, 1.0f, false);
    EXPECT_EQ(taps[1], taps[2]);
    EXPECT_EQ(taps[0], taps[3]);
    EXPECT_GT(taps[1], taps[0]);
}

TEST(KaiserWindowedSinc, DegenerateDesignsGiveAUnitImpulseOrSilenceNotNaN) {
    std::vector<float> one(1, -1.0f);
    // A single tap becomes 1, or the factor when finalGain is set. A zero cutoff must give exact
    // zeros rather than NaN. A tap count larger than the vector, or a count of zero, must throw.
    KaiserWindowedSinc::design(one, 1, 0.1f, 48.0f, 4.0f, false);
    EXPECT_EQ(one[0], 1.0f);
    KaiserWindowedSinc::design(one, 1, 0.1f, 48.0f, 4.0f, true);
    EXPECT_EQ(one[0], 4.0f);

    std::vector<float> zeroCutoff(9, -1.0f);
    KaiserWindowedSinc::design(zeroCutoff, 9, 0.0f, 48.0f, 2.0f, true);
    for (float tap : zeroCutoff) EXPECT_EQ(tap, 0.0f);

    std::vector<float> tooShort(3);
    EXPECT_THROW(KaiserWindowedSinc::design(tooShort, 4, 0.1f, 48.0f, 1.0f, false), std::invalid_argument);
    EXPECT_THROW(KaiserWindowedSinc::design(tooShort, 0, 0.1f, 48.0f, 1.0f, false), std::invalid_argument);
}

} // namespace
