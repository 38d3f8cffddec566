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
#include "ElementTestSupport.h"
#include "tests/engine/ExceptionTestSupport.h"

namespace {

using qel::scalar;

using enginetest::messageOf;

// Each test gets a fresh gain of 2.5 with room for 8 samples, created in SetUp.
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
    // The buffer-list form writes into the element's own buffer, which is read back through
    // getOutputs()[0].
    gain.process({x.data()}, x.size());
    const scalar* out = gain.getOutputs()[0];
    for (size_t s = 0; s < x.size(); ++s) EXPECT_EQ(out[s], 2.5f * x[s]);

    // A scalar property change takes effect for the next block.
    gain.propertyChanged("Gain", -0.5f);
    std::vector<scalar> inPlace = x;
    gain.process(inPlace.data(), inPlace.data(), inPlace.size());
    for (size_t s = 0; s < x.size(); ++s) EXPECT_EQ(inPlace[s], -0.5f * x[s]);

    // Overlapping ranges: out starts one sample after in.
    std::vector<scalar> shifted{1.0f, 2.0f, 3.0f, 4.0f, 0.0f};
    // Each out[s + 1] must be -0.5 times the original in[s]. For example, shifted[2] ends as -1
    // (from 2), not 0.25 (from the -0.5 just written), so every read happens before the
    // overlapping write.
    gain.process(shifted.data(), shifted.data() + 1, 4);
    EXPECT_EQ(shifted, (std::vector<scalar>{1.0f, -0.5f, -1.0f, -1.5f, -2.0f}));

    std::vector<scalar> untouched{9.0f};
    // A zero-length block writes nothing, even to a valid buffer.
    gain.process(x.data(), untouched.data(), 0);
    EXPECT_EQ(untouched[0], 9.0f);
}

// Every block length round the vector widths, apart and in place, on every
// instruction-set level: each sample is the one product worked here, and
// nothing past the block is written.
TEST(Gain, ScalesEveryLengthOnEveryInstructionSet) {
    auto context = std::make_shared<qel::DSPContext>();
    qel::Gain gain;
    gain.init("g", {{"Gain", "-0.7"}}, context);
    // Each level that levelsHere reports is held by LevelScope for this iteration of the loop.
    for (auto level : elemtest::levelsHere()) {
        elemtest::LevelScope scope(level);
        // The lengths sit on and either side of 8, 16 and 32, so both the vector bodies and their
        // scalar tails are exercised.
        for (size_t n : {1u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 33u, 64u, 70u}) {
            SCOPED_TRACE(testing::Message() << "level " << level << ", " << n << " samples");
            std::vector<scalar> x(n);
            for (size_t k = 0; k < n; ++k) x[k] = static_cast<scalar>(std::sin(0.37 * static_cast<double>(k))) * 1.5f;
            // A -0 input times -0.7 must give +0; the signbit check below catches a wrong sign
            // that == would miss.
            if (n > 2) x[2] = -0.0f;
            // One extra sentinel slot of 42 reveals any write past the block.
            std::vector<scalar> out(n + 1, 42.0f);
            gain.process(x.data(), out.data(), n);
            std::vector<scalar> inPlace = x;
            gain.process(inPlace.data(), inPlace.data(), n);
            for (size_t k = 0; k < n; ++k) {
                const scalar expected = -0.7f * x[k];
                EXPECT_EQ(std::signbit(out[k]), std::signbit(expected)) << k;
                EXPECT_EQ(out[k], expected) << k;
                EXPECT_EQ(inPlace[k], expected) << k;
            }
            EXPECT_EQ(out[n], 42.0f);
        }
    }
}

TEST_F(GainTest, ZeroGainSilencesEvenNaNAndInfinity) {
    const scalar inf = std::numeric_limits<scalar>::infinity();
    // Plain multiplication by zero would give NaN for NaN and infinity, and -0 for positive inputs
    // under a -0 gain. Every output must still be +0, so zero gain must write zeros rather than
    // scale.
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
    // A null input pointer stands for an unconnected input and yields zeros.
    gain.process(nullptr, out.data(), out.size());
    EXPECT_EQ(out, std::vector<scalar>(4, 0.0f));
}

TEST_F(GainTest, Iterates) {
    EXPECT_THROW(gain.iterate(std::make_shared<std::vector<scalar>>(), 0, 0), std::out_of_range);
    gain.propertyChanged("Gain", 2.0f);
    // The trial returns 0.5 × 2 = 1. endIteration(3) then stores it at index 3 of the output.
    scalar* trial = gain.iterate(std::make_shared<std::vector<scalar>>(1, 0.5f), 3, 0);
    EXPECT_EQ(*trial, 1.0f);
    EXPECT_EQ(gain.getLastIterationResults()[0], 1.0f);
    gain.endIteration(3);
    EXPECT_EQ(gain.getOutputs()[0][3], 1.0f);
}

TEST_F(GainTest, BufferOnlyGrows) {
    scalar* first = gain.getOutputs()[0];
    // A smaller request changes neither the reported size nor the buffer pointer.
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
    // Numbers are appended directly after the text, as in "maxBlockSize-5". A Gain initialised
    // without the Gain property refuses to initialise.
    for (const Case& c : cases) EXPECT_EQ(messageOf(c.action), c.message);
    scalar sample = 1.0f;
    // The single-pointer own-buffer form, the per-sample form and vector property changes all
    // throw OperationNotSupportedException.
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
    // Text that is not a number sets the gain to 0, so every output is zero.
    gain.init("g", {{"Gain", "loud"}}, context);
    gain.setMaxBlockSize(2);
    const std::vector<scalar> x{3.0f, -1.0f};
    gain.process({x.data()}, 2);
    EXPECT_EQ(gain.getOutputs()[0][0], 0.0f);
    EXPECT_EQ(gain.getOutputs()[0][1], 0.0f);
}

} // namespace
