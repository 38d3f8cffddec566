/*
 * Checks that a windowed-sinc interpolator and decimator built from property maps produce exactly
 * the taps of a direct Kaiser-windowed-sinc design, with the design cutoff taken from a relative
 * corner divided by the factor or from a corner in Hz over the fast rate. The interpolator's taps
 * are read back as its impulse response, and the decimator's through its stored coefficients.
 * Further cases cover the two elements in series, the construction errors each class reports under
 * its own name, which property changes redesign at once or wait for the next rate, and all-zero
 * taps when no cutoff can be formed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>
#include <vector>

#include "MultirateTestSupport.h"
#include "engine/core/InvalidArgumentException.h"
#include "engine/elements/KaiserWindowedSinc.h"
#include "engine/elements/WindowedSincDecimator.h"
#include "engine/elements/WindowedSincInterpolator.h"

namespace {

using namespace multiratetest;
using qel::PropertyMap;
using qel::WindowedSincDecimator;
using qel::WindowedSincInterpolator;

// Shared settings. The design cutoff is 0.485 / 4 = 0.12125, and Order 44 gives 45 taps.
const PropertyMap productSincProperties = {
    {"RelativeCornerFrequency", "0.485"}, {"Factor", "4"}, {"Order", "44"}, {"Attenuation", "48"}, {"Off", "false"}};

// Reference taps from a direct call to the designer. finalGain is true for the interpolator, whose
// taps then sum to the factor, and false for the decimator, whose taps sum to 1.
std::vector<float> designedTaps(size_t tapCount, float cutoff, float attenuation, float factor, bool finalGain) {
    std::vector<float> taps(tapCount);
    qel::filterdesign::KaiserWindowedSinc::design(taps, static_cast<int32_t>(tapCount), cutoff, attenuation, factor,
                                                  finalGain);
    return taps;
}

// The interpolator's taps, read back as its response to a unit impulse.
std::vector<float> interpolatorTaps(WindowedSincInterpolator& interpolator) {
    // One input sample feeds factor output samples, so ceil(tapCount / factor) inputs cover every
    // tap. For 45 taps and factor 4 that is (45 + 3) / 4 = 12 inputs and 48 outputs, trimmed to
    // 45.
    const size_t factor = static_cast<size_t>(interpolator.getFactor());
    const size_t tapCount = static_cast<size_t>(interpolator.getOrder() + 1);
    const size_t inputs = (tapCount + factor - 1) / factor;
    // Clears the history so that samples from earlier calls do not add to the impulse response.
    interpolator.reset();
    std::vector<float> impulse(inputs, 0.0f), out(inputs * factor);
    impulse[0] = 1.0f;
    interpolator.process(impulse.data(), out.data(), inputs);
    out.resize(tapCount);
    return out;
}

// The decimator's taps in B order (stored reversed).
std::vector<float> decimatorTaps(const WindowedSincDecimator& decimator) {
    std::vector<float> taps = decimator.getCoefficients();
    std::reverse(taps.begin(), taps.end());
    return taps;
}

// The interpolator is given its slow input rate and the decimator its fast one. The block sizes
// keep the ratio of 4.
TEST(WindowedSincPair, ProductSettingsGiveTheDesignedTapsAtTheFirstRate) {
    std::shared_ptr<qel::DSPContext> context;
    auto interpolator = makeElement<WindowedSincInterpolator>(productSincProperties, context, "wsi");
    auto decimator = makeElement<WindowedSincDecimator>(productSincProperties, context, "12");
    interpolator->setMaxBlockSize(16);
    decimator->setMaxBlockSize(64);
    interpolator->samplingRateChanged(48000.0f);
    decimator->samplingRateChanged(192000.0f);

    const std::vector<float> up = interpolatorTaps(*interpolator);
    const std::vector<float> down = decimatorTaps(*decimator);
    // 45 taps are Order + 1. The two elements differ only in the final-gain flag.
    EXPECT_EQ(up, designedTaps(45, 0.485f / 4.0f, 48.0f, 4.0f, true));
    EXPECT_EQ(down, designedTaps(45, 0.485f / 4.0f, 48.0f, 4.0f, false));
    // The interpolator's taps sum to about the factor, 4, and the decimator's to about 1.
    EXPECT_NEAR(std::accumulate(up.begin(), up.end(), 0.0), 4.0, 1e-5);
    EXPECT_NEAR(std::accumulate(down.begin(), down.end(), 0.0), 1.0, 1e-6);
    // The peak of 45 symmetric taps sits at the centre, index 22.
    EXPECT_EQ(std::max_element(down.begin(), down.end()) - down.begin(), 22);

    // A relative corner does not depend on the rate.
    decimator->samplingRateChanged(96000.0f);
    // With a relative corner, the cutoff 0.485 / 4 stays the same at any rate, so the redesign
    // gives identical taps.
    EXPECT_EQ(decimatorTaps(*decimator), down);
}

// Each 45-tap filter delays by 22 fast samples, so the pair delays by 44 fast samples, which is 11
// slow samples at factor 4.
TEST(WindowedSincPair, InSequenceAnImpulseComesOutElevenSlowSamplesLater) {
    std::shared_ptr<qel::DSPContext> context;
    auto interpolator = makeElement<WindowedSincInterpolator>(productSincProperties, context, "wsi");
    auto decimator = makeElement<WindowedSincDecimator>(productSincProperties, context, "12");
    const size_t block = 8;
    interpolator->setMaxBlockSize(block);
    decimator->setMaxBlockSize(4 * block);
    interpolator->samplingRateChanged(48000.0f);
    decimator->samplingRateChanged(192000.0f);

    std::vector<float> response;
    // Four blocks of 8 slow samples give a 32-sample response. The impulse goes only into the
    // first block.
    for (size_t b = 0; b < 4; ++b) {
        std::vector<float> in(block, 0.0f);
        if (b == 0) in[0] = 1.0f;
        // The interpolator returns 32 fast samples, which the decimator uses up before the next
        // interpolator call.
        const float* fast = interpolator->process(in.data(), block);
        std::vector<float> slow(block);
        decimator->process(fast, slow.data(), 4 * block);
        response.insert(response.end(), slow.begin(), slow.end());
    }
    EXPECT_EQ(std::max_element(response.begin(), response.end()) - response.begin(), 11);
    // The response is symmetric around its peak to within 1e-6, as expected when two symmetric
    // filters are cascaded.
    for (size_t m = 1; m <= 11; ++m) EXPECT_NEAR(response[11 - m], response[11 + m], 1e-6) << m;
    EXPECT_NEAR(response[11], 0.903, 1e-3);
}

TEST(WindowedSincPair, CornerFrequencyIsRelativeToTheFastRate) {
    std::shared_ptr<qel::DSPContext> context;
    // The corner is given in Hz, so the cutoff depends on the rate.
    PropertyMap properties = {{"CornerFrequency", "12000"}, {"Factor", "4"}, {"Order", "44"}, {"Attenuation", "60"}};
    auto interpolator = makeElement<WindowedSincInterpolator>(properties, context);
    auto decimator = makeElement<WindowedSincDecimator>(properties, context);
    interpolator->setMaxBlockSize(16);
    decimator->setMaxBlockSize(64);
    // The interpolator is told its slow input rate, the decimator its fast one.
    interpolator->samplingRateChanged(48000.0f);
    // Both elements see a fast rate of 192000 Hz: the interpolator as 48000 × 4, the decimator
    // directly. The cutoff is 12000 / 192000 = 1/16.
    decimator->samplingRateChanged(192000.0f);
    const std::vector<float> sixteenth = designedTaps(45, 1.0f / 16.0f, 60.0f, 4.0f, false);
    EXPECT_EQ(decimatorTaps(*decimator), sixteenth);
    const std::vector<float> up = interpolatorTaps(*interpolator);
    const std::vector<float> expectedUp = designedTaps(45, 1.0f / 16.0f, 60.0f, 4.0f, true);
    // Compared one tap at a time so that a failure reports which index differs.
    for (size_t k = 0; k < 45; ++k) EXPECT_EQ(up[k], expectedUp[k]) << k;

    // Every rate designs again.
    decimator->samplingRateChanged(96000.0f);
    // At 96000 Hz the cutoff becomes 12000 / 96000 = 0.125.
    EXPECT_EQ(decimatorTaps(*decimator), designedTaps(45, 12000.0f / 96000.0f, 60.0f, 4.0f, false));
}

// A RelativeCornerFrequency of 0.9 lies outside (0, 0.5) and would be rejected. No exception shows
// that CornerFrequency takes precedence.
TEST(WindowedSincPair, CornerFrequencyWinsAndTheRelativeCornerIsNotEvenRead) {
    std::shared_ptr<qel::DSPContext> context;
    PropertyMap properties = {{"CornerFrequency", "1000"},
                              {"RelativeCornerFrequency", "0.9"},
                              {"Factor", "2"},
                              {"Order", "8"},
                              {"Attenuation", "48"}};
    EXPECT_NO_THROW(makeElement<WindowedSincInterpolator>(properties, context));
    EXPECT_NO_THROW(makeElement<WindowedSincDecimator>(properties, context));
}

// One rejected configuration. message is the text after the class-name prefix, and "Name=n" in it
// comes from the element name "n".
struct InitError {
    const char* label;
    PropertyMap properties;
    bool invalidArgument;  // else QELException
    const char* message;   // after "<Class>: "
};

class WindowedSincInitError : public ::testing::TestWithParam<InitError> {};

template <typename Element>
::testing::AssertionResult rejects(const InitError& c, const std::string& className) {
    std::shared_ptr<qel::DSPContext> context;
    auto body = [&] { makeElement<Element>(c.properties, context, "n"); };
    const std::string message = className + ": " + c.message;
    return c.invalidArgument ? throwsExactly<qel::InvalidArgumentException>(body, message)
                             : throwsExactly<qel::QELException>(body, message);
}

// Both classes share the same checks but prefix their own class name.
TEST_P(WindowedSincInitError, BothClassesRejectWithTheirOwnName) {
    EXPECT_TRUE(rejects<WindowedSincInterpolator>(GetParam(), "WindowedSincInterpolator"));
    EXPECT_TRUE(rejects<WindowedSincDecimator>(GetParam(), "WindowedSincDecimator"));
}

// The relative corner bounds are exclusive: 0 and 0.5 fail, and NaN fails because it lies in no
// range. A CornerFrequency of 0 and an Attenuation of 1 also fail. A missing corner or a missing
// attenuation raises the base QELException instead of InvalidArgumentException.
INSTANTIATE_TEST_SUITE_P(
    Cases, WindowedSincInitError,
    ::testing::Values(
        InitError{"NoCorner",
                  {{"Factor", "4"}, {"Order", "44"}, {"Attenuation", "48"}},
                  false,
                  "Either RelativeCornerFrequency or CornerFrequency must be defined. Name=n"},
        InitError{"RelativeHalf",
                  {{"RelativeCornerFrequency", "0.5"}, {"Factor", "4"}, {"Order", "44"}, {"Attenuation", "48"}},
                  true,
                  "Invalid relative corner frequency. RelativeCornerFrequency must be in (0.0, 0.5). "
                  "RelativeCornerFrequency=0.5 Name=n"},
        InitError{"RelativeZero",
                  {{"RelativeCornerFrequency", "0"}, {"Factor", "4"}, {"Order", "44"}, {"Attenuation", "48"}},
                  true,
                  "Invalid relative corner frequency. RelativeCornerFrequency must be in (0.0, 0.5). "
                  "RelativeCornerFrequency=0 Name=n"},
        InitError{"RelativeNaN",
                  {{"RelativeCornerFrequency", "nan"}, {"Factor", "4"}, {"Order", "44"}, {"Attenuation", "48"}},
                  true,
                  "Invalid relative corner frequency. RelativeCornerFrequency must be in (0.0, 0.5). "
                  "RelativeCornerFrequency=nan Name=n"},
        InitError{"CornerZero",
                  {{"CornerFrequency", "0"}, {"Factor", "4"}, {"Order", "44"}, {"Attenuation", "48"}},
                  true,
                  "cornerFrequency must be greater than 0. CornerFrequency=0 Name=n"},
        InitError{"NoAttenuation",
                  {{"RelativeCornerFrequency", "0.25"}, {"Factor", "4"}, {"Order", "44"}},
                  false,
                  "Attenuation must be specified. Name=n"},
        InitError{"AttenuationOne",
                  {{"RelativeCornerFrequency", "0.25"}, {"Factor", "4"}, {"Order", "44"}, {"Attenuation", "1"}},
                  true,
                  "Attenuation must be greater than 1. Attenuation=1 Name=n"}),
    [](const auto& info) { return std::string(info.param.label); });

// The exclusive upper bound accepts values just under 0.5.
TEST(WindowedSincPair, RelativeCornerJustBelowHalfIsAccepted) {
    std::shared_ptr<qel::DSPContext> context;
    PropertyMap properties = productSincProperties;
    properties["RelativeCornerFrequency"] = "0.4999";
    EXPECT_NO_THROW(makeElement<WindowedSincDecimator>(properties, context));
}

TEST(WindowedSincPair, RunTimeOrderRedesignsAtOnceAndFactorWaitsForTheRate) {
    std::shared_ptr<qel::DSPContext> context;
    auto decimator = makeElement<WindowedSincDecimator>(productSincProperties, context);
    auto interpolator = makeElement<WindowedSincInterpolator>(productSincProperties, context);
    decimator->setMaxBlockSize(64);
    interpolator->setMaxBlockSize(16);
    decimator->samplingRateChanged(192000.0f);
    interpolator->samplingRateChanged(48000.0f);

    // An Order change redesigns immediately with the current factor, 4, giving 31 taps.
    decimator->propertyChanged("Order", 30.0f);
    interpolator->propertyChanged("Order", 30.0f);
    EXPECT_EQ(decimatorTaps(*decimator), designedTaps(31, 0.485f / 4.0f, 48.0f, 4.0f, false));
    EXPECT_EQ(interpolatorTaps(*interpolator), designedTaps(31, 0.485f / 4.0f, 48.0f, 4.0f, true));

    // A Factor change leaves the taps as they are until the next samplingRateChanged. Only then
    // does the cutoff become 0.485 / 2.
    decimator->propertyChanged("Factor", 2.0f);
    EXPECT_EQ(decimatorTaps(*decimator), designedTaps(31, 0.485f / 4.0f, 48.0f, 4.0f, false));
    decimator->samplingRateChanged(96000.0f);
    EXPECT_EQ(decimatorTaps(*decimator), designedTaps(31, 0.485f / 2.0f, 48.0f, 2.0f, false));

    // The interpolator also needs a rate call before the new factor takes effect.
    interpolator->propertyChanged("Factor", 2.0f);
    interpolator->samplingRateChanged(48000.0f);
    EXPECT_EQ(interpolatorTaps(*interpolator), designedTaps(31, 0.485f / 2.0f, 48.0f, 2.0f, true));

    // Attenuation and RelativeCornerFrequency are refused at run time even with valid values such
    // as 60 and 0.2.
    EXPECT_THROW(decimator->propertyChanged("Attenuation", 60.0f), qel::InvalidArgumentException);
    EXPECT_THROW(interpolator->propertyChanged("RelativeCornerFrequency", 0.2f), qel::InvalidArgumentException);
}

TEST(WindowedSincPair, WithoutAUsableCutoffTheTapsAreSilentNotGarbage) {
    std::shared_ptr<qel::DSPContext> context;
    auto decimator = makeElement<WindowedSincDecimator>(productSincProperties, context);
    decimator->setMaxBlockSize(64);
    // An order change before any rate: no cutoff yet.
    decimator->propertyChanged("Order", 40.0f);
    for (float tap : decimator->getCoefficients()) EXPECT_EQ(tap, 0.0f);
    const std::vector<float> x = noise(64, 1);
    // The output is pre-filled with 1 so that zeros prove the decimator wrote all 16 outputs: 64
    // inputs divided by factor 4.
    std::vector<float> out(16, 1.0f);
    decimator->process(x.data(), out.data(), 64);
    for (float v : out) EXPECT_EQ(v, 0.0f);

    // A corner in Hz with a rate of 0 gives no cutoff either.
    PropertyMap properties = {{"CornerFrequency", "1000"}, {"Factor", "4"}, {"Order", "44"}, {"Attenuation", "48"}};
    auto interpolator = makeElement<WindowedSincInterpolator>(properties, context);
    interpolator->setMaxBlockSize(16);
    // A corner in Hz divided by a rate of 0 gives no usable cutoff, and the taps stay at zero.
    interpolator->samplingRateChanged(0.0f);
    for (float tap : interpolatorTaps(*interpolator)) EXPECT_EQ(tap, 0.0f);
}

} // namespace
