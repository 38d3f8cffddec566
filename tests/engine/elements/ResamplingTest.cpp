// The resampling decimator and upsampler: the tap-count rounding, the designed
// taps against an independent Kaiser design, the corners and the messages.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "MultirateTestSupport.h"
#include "engine/core/InvalidArgumentException.h"
#include "engine/elements/ResamplingDecimator.h"
#include "engine/elements/ResamplingUpsampler.h"
#include "tests/support/RealTimeGuard.h"

namespace {

using namespace multiratetest;
using enginetest::messageOf;
using qel::ResamplingDecimator;
using qel::ResamplingUpsampler;

// The decimator's taps as its base holds them, c[0] … c[T − 1].
std::vector<float> heldTaps(const qel::Fir& fir) {
    std::vector<float> taps;
    for (const auto& group : fir.getCoefficientGroups()) taps.insert(taps.end(), group.lane, group.lane + 4);
    taps.resize(fir.getTapCount());
    return taps;
}

// The upsampler's taps read back from its impulse response: the input 1, 0, 0, …
// stuffed with zeros and filtered gives the taps in order.
std::vector<float> upsamplerImpulseResponse(ResamplingUpsampler& up) {
    const size_t factor = up.getFactor();
    const size_t inputs = (up.getTapCount() + factor - 1) / factor;
    std::vector<float> x(inputs, 0.0f);
    x[0] = 1.0f;
    return runBlocks(up, x, {inputs}, factor);
}

void expectDesign(const std::vector<float>& taps, size_t order, double cutoff, double attenuation, double gain) {
    const std::vector<double> reference = referenceTaps(static_cast<int>(order), cutoff, attenuation, gain);
    for (size_t i = 0; i < order; ++i) EXPECT_NEAR(taps[i], reference[i], 2e-6 * gain) << "tap " << i;
    for (size_t i = order; i < taps.size(); ++i) EXPECT_EQ(taps[i], 0.0f) << "padding " << i;
}

qel::PropertyMap relative(const std::string& order, const std::string& factor, const std::string& corner = "0.25") {
    return {{"RelativeCornerFrequency", corner}, {"Order", order}, {"Factor", factor}, {"Attenuation", "60"}};
}

TEST(Resampling, OrderCountsTapsRoundedUpToAMultipleOfTheFactor) {
    std::shared_ptr<qel::DSPContext> context;
    struct Case {
        const char* order;
        const char* factor;
        size_t taps;
    } cases[] = {{"10", "4", 12}, {"44", "4", 44}, {"1", "3", 3}, {"9", "1", 9}};
    for (const Case& c : cases) {
        auto up = makeElement<ResamplingUpsampler>(relative(c.order, c.factor), context);
        auto down = makeElement<ResamplingDecimator>(relative(c.order, c.factor), context);
        const std::string rounded = std::to_string(c.taps);
        EXPECT_EQ(up->getProperties().at("Order"), rounded) << c.order << "/" << c.factor;
        EXPECT_EQ(down->getProperties().at("Order"), rounded) << c.order << "/" << c.factor;
        EXPECT_EQ(up->getTapCount(), c.taps);
        // The decimator hands its base the Order designed taps.
        EXPECT_EQ(down->getTapCount(), static_cast<size_t>(std::stoi(c.order)));
    }
}

TEST(Resampling, RelativeCornerDesignsOnceAtInit) {
    std::shared_ptr<qel::DSPContext> context;
    auto up = makeElement<ResamplingUpsampler>(relative("10", "4"), context);
    up->setMaxBlockSize(8);
    std::vector<float> taps = upsamplerImpulseResponse(*up);
    ASSERT_EQ(taps.size(), 12u);
    // 0.25 of the slow rate is 0.0625 cycles per fast sample.
    expectDesign(taps, 10, 0.0625, 60.0, 4.0);
    EXPECT_NEAR(std::accumulate(taps.begin(), taps.end(), 0.0), 4.0, 1e-5);

    auto down = makeElement<ResamplingDecimator>(relative("31", "2", "0.25"), context);
    down->setMaxBlockSize(8);
    const std::vector<float> decimatorTaps = heldTaps(*down);
    expectDesign(decimatorTaps, 31, 0.125, 60.0, 1.0);
    EXPECT_NEAR(std::accumulate(decimatorTaps.begin(), decimatorTaps.end(), 0.0), 1.0, 1e-6);

    // A rate notification changes nothing: no new taps, the history kept.
    std::vector<float> x(8, 1.0f), before(4), after(4);
    down->process(x.data(), before.data(), 8);
    down->samplingRateChanged(44100.0f);
    EXPECT_EQ(heldTaps(*down), decimatorTaps);
    down->process(x.data(), after.data(), 8);
    EXPECT_NE(after[0], before[0]);
}

TEST(Resampling, AbsoluteCornerDesignsForEveryRateAndClearsTheHistory) {
    std::shared_ptr<qel::DSPContext> context;
    const qel::PropertyMap properties{
        {"AbsoluteCornerFrequency", "6000"}, {"Order", "33"}, {"Factor", "2"}, {"Attenuation", "48"}};
    auto up = makeElement<ResamplingUpsampler>(properties, context);
    auto down = makeElement<ResamplingDecimator>(properties, context);
    up->setMaxBlockSize(32);
    down->setMaxBlockSize(32);
    // Nothing is designed before the first rate.
    EXPECT_EQ(up->getTapCount(), 0u);
    EXPECT_EQ(down->getTapCount(), 0u);

    // 6000 Hz is one eighth of 48000: 1/16 cycle per sample at twice that rate.
    up->samplingRateChanged(48000.0f);
    down->samplingRateChanged(48000.0f);
    expectDesign(upsamplerImpulseResponse(*up), 33, 1.0 / 16.0, 48.0, 2.0);
    expectDesign(heldTaps(*down), 33, 1.0 / 16.0, 48.0, 1.0);

    up->samplingRateChanged(96000.0f);
    down->samplingRateChanged(96000.0f);
    expectDesign(heldTaps(*down), 33, 1.0 / 32.0, 48.0, 1.0);

    // Every notification starts the filter from silence.
    const std::vector<float> x = noise(32, 3);
    auto fresh = makeElement<ResamplingDecimator>(properties, context);
    fresh->setMaxBlockSize(32);
    fresh->samplingRateChanged(96000.0f);
    std::vector<float> used(16), clean(16);
    down->process(x.data(), used.data(), 32);
    down->samplingRateChanged(96000.0f);
    down->process(x.data(), used.data(), 32);
    fresh->process(x.data(), clean.data(), 32);
    EXPECT_EQ(used, clean);
    up->samplingRateChanged(96000.0f);
    expectDesign(upsamplerImpulseResponse(*up), 33, 1.0 / 32.0, 48.0, 2.0);

    // A rate notification may come between blocks on the audio thread: the design allocates nothing.
    EXPECT_TRUE(runsInRealTime([&] {
        up->samplingRateChanged(44100.0f);
        down->samplingRateChanged(44100.0f);
    }));
}

TEST(Resampling, Messages) {
    std::shared_ptr<qel::DSPContext> context;
    struct Case {
        qel::PropertyMap properties;
        const char* message; // after "<Class>: "; empty when the base's message follows
        bool invalidArgument;
    } cases[] = {
        {relative("8", "2", "1"), "RelativeCornerFrequency must be between 0 and 1. RelativeCornerFrequency=1", true},
        {relative("8", "2", "-0.1"), "RelativeCornerFrequency must be between 0 and 1. RelativeCornerFrequency=-0.1",
         true},
        // A corner of 0 would leave every tap 0 and the normalisation dividing by zero.
        {relative("8", "2", "0"), "RelativeCornerFrequency must be between 0 and 1. RelativeCornerFrequency=0", true},
        {relative("8", "2", "nan"), "RelativeCornerFrequency must be between 0 and 1. RelativeCornerFrequency=nan",
         true},
        {{{"RelativeCornerFrequency", "0.3"}, {"AbsoluteCornerFrequency", "100"}},
         "RelativeCornerFrequency and AbsoluteCornerFrequency are defined. Only one is allowed.",
         true},
        {{{"AbsoluteCornerFrequency", "0"}},
         "AbsoluteCornerFrequency must be greater than 0. AbsoluteCornerFrequency=0",
         true},
        {{{"Order", "8"}}, "Either RelativeCornerFrequency or AbsoluteCornerFrequency must be specified.", false},
        {{{"AbsoluteCornerFrequency", "100"}}, "Order must be specified", false},
        {relative("0", "2"), "Order must be greater than zero. Order=0", true},
        {relative("taps", "2"), "Order must be greater than zero. Order=taps", true},
        {{{"AbsoluteCornerFrequency", "100"}, {"Order", "8"}}, "Factor must be specified", false},
        {relative("8", "0"), "Factor must be greater than 0. Factor=0", true},
        {relative("8", "-2"), "Factor must be greater than 0. Factor=-2", true},
        {{{"AbsoluteCornerFrequency", "100"}, {"Order", "8"}, {"Factor", "2"}}, "Attenuation must be specified", false},
        {{{"AbsoluteCornerFrequency", "100"}, {"Order", "8"}, {"Factor", "2"}, {"Attenuation", "1"}},
         "Attenuation must be greater than 1. Attenuation=1",
         true},
    };
    for (const Case& c : cases)
        for (const char* className : {"ResamplingDecimator", "ResamplingUpsampler"}) {
            const std::string expected = std::string(className) + ": " + c.message;
            const auto create = [&] {
                if (std::string(className) == "ResamplingDecimator")
                    makeElement<ResamplingDecimator>(c.properties, context);
                else
                    makeElement<ResamplingUpsampler>(c.properties, context);
            };
            if (c.invalidArgument)
                EXPECT_TRUE(throwsExactly<qel::InvalidArgumentException>(create, expected));
            else
                EXPECT_TRUE(throwsExactly<qel::QELException>(create, expected));
        }
}

// More taps than the base holds are refused at init, with the base's message,
// before any tap storage is made, also for an order at the edge of the int range.
TEST(Resampling, TooManyTapsAreRefusedAtInit) {
    std::shared_ptr<qel::DSPContext> context;
    EXPECT_EQ(messageOf([&] { makeElement<ResamplingDecimator>(relative("257", "2"), context); }),
              "Maximum filter order is 255. You requested: 256");
    EXPECT_EQ(messageOf([&] { makeElement<ResamplingUpsampler>(relative("257", "2"), context); }),
              "PolyphaseUpsampler: Maximum filter order is 255. You requested: 257");
    EXPECT_EQ(messageOf([&] { makeElement<ResamplingDecimator>(relative("2147483647", "3"), context); }),
              "Maximum filter order is 255. You requested: 2147483646");
    EXPECT_EQ(messageOf([&] { makeElement<ResamplingUpsampler>(relative("2147483647", "2"), context); }),
              "PolyphaseUpsampler: Maximum filter order is 255. You requested: 2147483647");
    const qel::PropertyMap absolute{
        {"AbsoluteCornerFrequency", "100"}, {"Order", "300"}, {"Factor", "2"}, {"Attenuation", "40"}};
    EXPECT_EQ(messageOf([&] { makeElement<ResamplingDecimator>(absolute, context); }),
              "Maximum filter order is 255. You requested: 299");
    // 256 taps fit, also when the rounding for the factor would pass 256 on the decimator.
    EXPECT_EQ(messageOf([&] { makeElement<ResamplingUpsampler>(relative("256", "2"), context); }), "<no exception>");
    EXPECT_EQ(messageOf([&] { makeElement<ResamplingDecimator>(relative("256", "3"), context); }), "<no exception>");
}

} // namespace
