// The gain element: block scaling, its single-output behaviour and messages.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engine/core/DSPContext.h"
#include "engine/core/ElementMeta.h"
#include "engine/core/InvalidArgumentException.h"
#include "engine/core/OperationNotSupportedException.h"
#include "engine/elements/Gain.h"
#include "tests/engine/ExceptionTestSupport.h"

namespace {

using qel::scalar;

using enginetest::messageOf;

class GainTest : public ::testing::Test {
protected:
    void SetUp() override {
        gain.init("g", {{"Gain", "2.5"}, {"InputIndex", "1"}}, context);
        gain.setMaxBlockSize(8);
    }
    std::shared_ptr<qel::DSPContext> context = std::make_shared<qel::DSPContext>();
    qel::Gain gain;
};

TEST_F(GainTest, ScalesABlock) {
    const std::vector<scalar> x{1.0f, -2.0f, 0.5f, 3.0e-3f, -7.25f};
    gain.process({x.data()}, x.size());
    const scalar* out = gain.getOutputs()[0];
    for (size_t s = 0; s < x.size(); ++s) EXPECT_EQ(out[s], 2.5f * x[s]);

    gain.propertyChanged("Gain", -0.5f);
    std::vector<scalar> inPlace = x;
    gain.process(inPlace.data(), inPlace.data(), inPlace.size());
    for (size_t s = 0; s < x.size(); ++s) EXPECT_EQ(inPlace[s], -0.5f * x[s]);

    // Overlapping ranges: out starts one sample after in.
    std::vector<scalar> shifted{1.0f, 2.0f, 3.0f, 4.0f, 0.0f};
    gain.process(shifted.data(), shifted.data() + 1, 4);
    EXPECT_EQ(shifted, (std::vector<scalar>{1.0f, -0.5f, -1.0f, -1.5f, -2.0f}));

    std::vector<scalar> untouched{9.0f};
    gain.process(x.data(), untouched.data(), 0);
    EXPECT_EQ(untouched[0], 9.0f);
}

TEST_F(GainTest, ZeroGainSilencesEvenNaNAndInfinity) {
    const scalar inf = std::numeric_limits<scalar>::infinity();
    const std::vector<scalar> x{std::numeric_limits<scalar>::quiet_NaN(), inf, -inf, -3.0f, 0.0f};
    for (const scalar zero : {0.0f, -0.0f}) {
        gain.propertyChanged("Gain", zero);
        gain.process({x.data()}, x.size());
        const scalar* out = gain.getOutputs()[0];
        for (size_t s = 0; s < x.size(); ++s) {
            EXPECT_EQ(out[s], 0.0f) << s;
            EXPECT_FALSE(std::signbit(out[s])) << s;
        }
    }
}

TEST_F(GainTest, UnconnectedInputIsSilence) {
    std::vector<scalar> out(4, 1.0f);
    gain.process(nullptr, out.data(), out.size());
    EXPECT_EQ(out, std::vector<scalar>(4, 0.0f));
}

TEST_F(GainTest, Iterates) {
    EXPECT_THROW(gain.iterate(std::make_shared<std::vector<scalar>>(), 0, 0), std::out_of_range);
    gain.propertyChanged("Gain", 2.0f);
    scalar* trial = gain.iterate(std::make_shared<std::vector<scalar>>(1, 0.5f), 3, 0);
    EXPECT_EQ(*trial, 1.0f);
    EXPECT_EQ(gain.getLastIterationResults()[0], 1.0f);
    gain.endIteration(3);
    EXPECT_EQ(gain.getOutputs()[0][3], 1.0f);
}

TEST_F(GainTest, BufferOnlyGrows) {
    scalar* first = gain.getOutputs()[0];
    gain.setMaxBlockSize(4);
    EXPECT_EQ(gain.getMaxBlockSize(), 8);
    EXPECT_EQ(gain.getOutputs()[0], first);
    gain.setMaxBlockSize(1024);
    EXPECT_EQ(gain.getMaxBlockSize(), 1024);
    EXPECT_EQ(gain.getOutput(0), gain.getOutputs()[0]);
}

TEST_F(GainTest, Messages) {
    struct Case {
        std::function<void()> action;
        const char* message;
    } cases[] = {
        {[&] { gain.setMaxBlockSize(0); }, "Gain: Invalid maxBlockSize0"},
        {[&] { gain.setMaxBlockSize(-5); }, "Gain: Invalid maxBlockSize-5"},
        {[&] { gain.getOutput(1); }, "Gain: Invalid output index: 1"},
        {[&] { gain.getOutput(-1); }, "Gain: Invalid output index: -1"},
        {[&] { gain.propertyChanged("gain", 1.0f); }, "Gain: Invalid property name gain"},
        {[&] { qel::Gain other; other.init("quiet", {}, context); }, "Gain is not defined. Gain name=quiet"},
    };
    for (const Case& c : cases) EXPECT_EQ(messageOf(c.action), c.message);
    scalar sample = 1.0f;
    EXPECT_THROW(gain.process(&sample, 1), qel::OperationNotSupportedException);
    EXPECT_THROW(gain.process(sample), qel::OperationNotSupportedException);
    EXPECT_THROW(gain.propertyChanged("Gain", std::make_shared<std::vector<scalar>>()),
                 qel::OperationNotSupportedException);
    EXPECT_EQ(gain.getMeta()->getInputIndex("in"), 0);
    EXPECT_EQ(gain.getMeta()->getOutputIndex("out"), 0);
}

TEST(Gain, NonNumericGainIsZero) {
    auto context = std::make_shared<qel::DSPContext>();
    qel::Gain gain;
    gain.init("g", {{"Gain", "loud"}}, context);
    gain.setMaxBlockSize(2);
    const std::vector<scalar> x{3.0f, -1.0f};
    gain.process({x.data()}, 2);
    EXPECT_EQ(gain.getOutputs()[0][0], 0.0f);
    EXPECT_EQ(gain.getOutputs()[0][1], 0.0f);
}

} // namespace
