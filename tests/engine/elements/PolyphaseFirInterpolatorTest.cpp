/*
 * Checks the polyphase FIR interpolator against the zero-stuffed convolution that stuffedFir
 * computes in double precision, feeding blocks of varied lengths through the element. The other
 * tests cover several rules. Refused taps, orders and factors throw exact messages and keep the
 * previous table. Off leaves the caller's buffer and the history alone. Block-size changes and a
 * second init size the buffers as input block times factor. After a factor or order change the
 * output stays zero until taps of the matching count arrive.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "MultirateTestSupport.h"
#include "engine/core/ElementMeta.h"
#include "engine/core/InvalidArgumentException.h"
#include "engine/core/OperationNotSupportedException.h"
#include "engine/elements/PolyphaseFirInterpolator.h"

namespace {

using namespace multiratetest;
using qel::PolyphaseFirInterpolator;

// Builds an element named "i" from text properties. Order is the tap count minus one, so taps {1,
// 1} give Order 1, and Off defaults to the text "false" so the element runs.
std::unique_ptr<PolyphaseFirInterpolator> makeInterpolator(const std::vector<float>& b, int factor,
                                                           std::shared_ptr<qel::DSPContext>& context,
                                                           const std::string& off = "false") {
    return makeElement<PolyphaseFirInterpolator>({{"Order", std::to_string(b.size() - 1)},
                                                  {"B", joined(b)},
                                                  {"Factor", std::to_string(factor)},
                                                  {"Off", off}},
                                                 context, "i");
}

// One streaming case: label names the generated test, b holds the taps, factor is the upsampling
// ratio and blocks lists the input block lengths handed to runBlocks.
struct InterpolatorStreamCase {
    const char* label;
    std::vector<float> b;
    int factor;
    std::vector<size_t> blocks;
};

class PolyphaseFirInterpolatorStream : public ::testing::TestWithParam<InterpolatorStreamCase> {};

// Output t of the element must equal sample t of the reference within 1e-5, so the phase order,
// the reversal of each branch and the history carried across block edges must all be right.
TEST_P(PolyphaseFirInterpolatorStream, IsTheZeroStuffedConvolution) {
    const InterpolatorStreamCase& c = GetParam();
    std::shared_ptr<qel::DSPContext> context;
    auto interpolator = makeInterpolator(c.b, c.factor, context);
    // Sized in input samples; 32 covers the longest block in every case.
    interpolator->setMaxBlockSize(32);
    const std::vector<float> x = noise(200, 8);
    const std::vector<double> reference = stuffedFir(c.b, x, static_cast<size_t>(c.factor));
    // runBlocks is given the factor so it can reserve that many outputs per input sample.
    const std::vector<float> y =
        runBlocks(*interpolator, x, c.blocks, static_cast<size_t>(interpolator->getFactor()));
    ASSERT_EQ(y.size(), reference.size());
    for (size_t t = 0; t < y.size(); ++t) ASSERT_NEAR(y[t], reference[t], 1e-5) << "output " << t;
}

// Every tap differs, so a branch taken in the wrong order or not reversed
// gives other numbers (a DC test would not see it).
INSTANTIATE_TEST_SUITE_P(
    Cases, PolyphaseFirInterpolatorStream,
    ::testing::Values(InterpolatorStreamCase{"RepeatEachSample", {1.0f, 1.0f}, 2, {32}},
                      InterpolatorStreamCase{"LinearInterpolation", {0.5f, 1.0f, 0.5f}, 2, {32}},
                      InterpolatorStreamCase{"AsymmetricTapsFactor4", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 4, {32}},
                      InterpolatorStreamCase{"AsymmetricTapsShortBranchTail",
                                             {0.9f, -0.1f, 0.4f, 0.2f, -0.6f, 0.3f, 0.8f}, 3, {5, 1, 2}},
                      InterpolatorStreamCase{"BlocksShorterThanBranch", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}, 2,
                                             {1, 2, 3}},
                      InterpolatorStreamCase{"FactorAboveTapCount", {3.0f, -1.0f}, 5, {4, 7}}),
    [](const auto& info) { return std::string(info.param.label); });

// With Order 1 the table must hold exactly two taps, so three taps are refused.
TEST(PolyphaseFirInterpolator, WrongTapCountIsRejectedAndTheTableKept) {
    std::shared_ptr<qel::DSPContext> context;
    auto interpolator = makeInterpolator({1.0f, 1.0f}, 2, context);
    interpolator->setMaxBlockSize(2);
    EXPECT_TRUE(throwsExactly<qel::QELException>(
        [&] { interpolator->propertyChanged("B", values({1.0f, 2.0f, 3.0f})); },
        "PolyphaseFirInterpolator: Numbrer of filter coefficients must be: 2. Got: 3 Name=i"));
    const float in[] = {3.0f};
    float out[2];
    // The kept taps {1, 1} at factor 2 give c0·x and c1·x for the one input 3, so both outputs are
    // 3.
    interpolator->process(in, out, 1);
    EXPECT_EQ(out[0], 3.0f);
    EXPECT_EQ(out[1], 3.0f);
}

// Checks that a block processed while Off writes nothing and adds nothing to the history.
TEST(PolyphaseFirInterpolator, OffFreezesOutputAndHistory) {
    std::shared_ptr<qel::DSPContext> context;
    // Phase 0 passes x[i], phase 1 gives x[i − 1].
    auto interpolator = makeInterpolator({1.0f, 0.0f, 0.0f, 1.0f}, 2, context);
    interpolator->setMaxBlockSize(2);
    const float a[] = {1, 2}, skipped[] = {7, 8}, c[] = {3, 4};
    float out[4];
    interpolator->process(a, out, 2);
    interpolator->propertyChanged("Off", 1.0f);
    float untouched[4] = {-1, -1, -1, -1};
    interpolator->process(skipped, untouched, 2);
    for (float v : untouched) EXPECT_EQ(v, -1.0f);
    interpolator->propertyChanged("Off", 0.0f);
    interpolator->process(c, out, 2);
    // Output 1 is phase 1 of the first input, which is the previous input. It must be 2, the last
    // sample before Off, which shows 7 and 8 never entered the history.
    EXPECT_EQ(out[1], 2.0f);
}

// Checks that growing the block size keeps the history, so two blocks of 3 and 37 inputs still
// form one continuous stream.
TEST(PolyphaseFirInterpolator, BlockSizeGrowsWithoutLosingTheCarriedSamples) {
    std::shared_ptr<qel::DSPContext> context;
    const std::vector<float> b = noise(9, 4);
    auto interpolator = makeInterpolator(b, 2, context);
    EXPECT_TRUE(throwsExactly<qel::InvalidArgumentException>(
        [&] { interpolator->setMaxBlockSize(0); },
        "PolyphaseFirInterpolator: Invalid maxBlockSize0 PolyphaseFirInterpolator name=i"));
    interpolator->setMaxBlockSize(3);
    // getMaxBlockSize counts outputs: 3 inputs times factor 2 gives 6.
    EXPECT_EQ(interpolator->getMaxBlockSize(), 6);
    const std::vector<float> x = noise(40, 6);
    std::vector<float> y(80);
    interpolator->process(x.data(), y.data(), 3);
    // Setting the same size twice must also keep the history.
    interpolator->setMaxBlockSize(3);
    interpolator->setMaxBlockSize(37);
    EXPECT_EQ(interpolator->getMaxBlockSize(), 74);
    // The 37 inputs continue at x[3] and their 74 outputs continue at y[6], so all 80 outputs can
    // be compared with one reference over the 40 inputs.
    interpolator->process(x.data() + 3, y.data() + 6, 37);
    const std::vector<double> reference = stuffedFir(b, x, 2);
    for (size_t t = 0; t < 80; ++t) ASSERT_NEAR(y[t], reference[t], 1e-5) << t;

    // Initialised with no properties, so there is no factor to size the buffers by.
    PolyphaseFirInterpolator bare;
    bare.init("bare", context);
    EXPECT_TRUE(throwsExactly<qel::InvalidArgumentException>(
        [&] { bare.setMaxBlockSize(4); },
        "PolyphaseFirInterpolator: Factor is not defined. PolyphaseFirInterpolator name=bare"));
}

// Init errors come from the text properties; run-time errors come from float values passed to
// propertyChanged.
TEST(PolyphaseFirInterpolator, InitAndRunTimeRejectBadOrdersAndFactors) {
    std::shared_ptr<qel::DSPContext> context;
    using qel::InvalidArgumentException;
    using qel::QELException;
    EXPECT_TRUE(throwsExactly<QELException>(
        [&] { makeElement<PolyphaseFirInterpolator>({{"Factor", "2"}}, context, "i"); },
        "PolyphaseFirInterpolator: Order is not defined. PolyphaseFirInterpolator name = i"));
    // The text "x" does not parse as a number; the message reports it as Order=0.
    EXPECT_TRUE(throwsExactly<InvalidArgumentException>(
        [&] { makeElement<PolyphaseFirInterpolator>({{"Order", "x"}, {"Factor", "2"}}, context, "i"); },
        "PolyphaseFirInterpolator: Order must be greater than 0. PolyphaseFirInterpolator name: i Order=0"));
    EXPECT_TRUE(throwsExactly<QELException>(
        [&] { makeElement<PolyphaseFirInterpolator>({{"Order", "3"}}, context, "i"); },
        "PolyphaseFirInterpolator: Factor is not defined. PolyphaseFirInterpolator name = i"));
    EXPECT_TRUE(throwsExactly<InvalidArgumentException>(
        [&] { makeElement<PolyphaseFirInterpolator>({{"Order", "3"}, {"Factor", "0"}}, context, "i"); },
        "PolyphaseFirInterpolator: Factor must be greater than 0. PolyphaseFirInterpolator name: i Factor=0"));

    // An order whose tap count has no int.
    EXPECT_TRUE(throwsExactly<QELException>(
        [&] { makeElement<PolyphaseFirInterpolator>({{"Order", "2147483647"}, {"Factor", "2"}}, context, "i"); },
        "PolyphaseFirInterpolator: Invalid order2147483647 PolyphaseFirInterpolator name=i"));

    // Each refused run-time value must leave Factor 2 and Order 1 in place, which the checks after
    // the loop confirm.
    auto interpolator = makeInterpolator({1.0f, 1.0f}, 2, context);
    struct Case {
        const char* property;
        float value;
        const char* message;
    } cases[] = {
        {"Factor", 0.0f, "PolyphaseFirInterpolator: Invalid factor0 PolyphaseFirInterpolator name=i"},
        {"Factor", std::nanf(""), "PolyphaseFirInterpolator: Invalid factornan PolyphaseFirInterpolator name=i"},
        {"Factor", 1e10f, "PolyphaseFirInterpolator: Invalid factor1e+10 PolyphaseFirInterpolator name=i"},
        {"Order", -1.0f, "PolyphaseFirInterpolator: Invalid order-1 PolyphaseFirInterpolator name=i"},
        {"Order", INFINITY, "PolyphaseFirInterpolator: Invalid orderinf PolyphaseFirInterpolator name=i"},
    };
    // NaN, 1e10 and infinity are refused along with 0 and −1, so an out-of-range float cannot
    // reach the integer factor or order.
    for (const Case& c : cases)
        EXPECT_TRUE(throwsExactly<QELException>([&] { interpolator->propertyChanged(c.property, c.value); },
                                                c.message));
    EXPECT_EQ(interpolator->getFactor(), 2);
    EXPECT_EQ(interpolator->getOrder(), 1);
    EXPECT_TRUE(throwsExactly<InvalidArgumentException>([&] { interpolator->propertyChanged("Gain", 1.0f); },
                                                        "PolyphaseFirInterpolator: Unknown property Gain"));
}

// A run-time factor change makes the branches longer or shorter. The history
// must follow, and until taps for the new layout arrive the element is silent.
struct FactorChangeCase {
    // Factor given at construction.
    int from;
    // Factor set at run time once the first block has run.
    int to;
};

class PolyphaseFirInterpolatorFactorChange : public ::testing::TestWithParam<FactorChangeCase> {};

// The first block runs at the old factor. After the change, two blocks must be all zeros, first
// through the caller's buffer and then through the element's own buffer. Reloading the same 45
// taps then restores the convolution at the new factor.
TEST_P(PolyphaseFirInterpolatorFactorChange, StaysInsideItsBuffersAndResumesWithNewTaps) {
    const FactorChangeCase& c = GetParam();
    std::shared_ptr<qel::DSPContext> context;
    const std::vector<float> b = noise(45, 12);  // the product's 45 taps
    auto interpolator = makeInterpolator(b, c.from, context);
    const size_t block = 8;
    interpolator->setMaxBlockSize(block);
    const std::vector<float> x = noise(160, 13);
    // Large enough for one block at whichever factor is larger.
    std::vector<float> out(block * static_cast<size_t>(std::max(c.from, c.to)));
    interpolator->process(x.data(), out.data(), block);

    interpolator->propertyChanged("Factor", static_cast<float>(c.to));
    ASSERT_EQ(interpolator->getFactor(), c.to);
    const size_t f = static_cast<size_t>(c.to);
    // Only a lower bound is required; the buffers must hold at least one input block times the new
    // factor.
    EXPECT_GE(interpolator->getMaxBlockSize(), static_cast<int64_t>(block * f));
    // The taps describe the old layout: silence, written through the own buffer.
    std::fill(out.begin(), out.end(), 1.0f);
    interpolator->process(x.data() + block, out.data(), block);
    for (size_t t = 0; t < block * f; ++t) ASSERT_EQ(out[t], 0.0f) << t;
    // The own-buffer form must return a buffer already sized for the new factor.
    const float* own = interpolator->process(const_cast<float*>(x.data()) + 2 * block, block);
    ASSERT_NE(own, nullptr);
    for (size_t t = 0; t < block * f; ++t) ASSERT_EQ(own[t], 0.0f) << t;

    interpolator->propertyChanged("B", values(b));
    const std::vector<double> reference = stuffedFir(b, x, f);
    // The history has carried every input since the change; once it is full
    // again the stream is the new factor's convolution of the whole input.
    for (size_t at = 3 * block; at < x.size(); at += block) {
        // Blocks start at 24, 32, 40 and 48 and are skipped. From 56 on, the 45 inputs before each
        // block all arrived after the change at sample 8, so the history matches the reference.
        // Output t of the block starting at input at is reference[at·f + t].
        interpolator->process(x.data() + at, out.data(), block);
        if (at < block + 45) continue;
        for (size_t t = 0; t < block * f; ++t) ASSERT_NEAR(out[t], reference[at * f + t], 1e-5) << at << " " << t;
    }
}

// Covers shrinking to 1 and 2, growing from 2 to 4, and growing from the trivial factor 1 to 3.
INSTANTIATE_TEST_SUITE_P(Cases, PolyphaseFirInterpolatorFactorChange,
                         ::testing::Values(FactorChangeCase{4, 1}, FactorChangeCase{4, 2}, FactorChangeCase{2, 4},
                                           FactorChangeCase{1, 3}),
                         [](const auto& info) {
                             // Names such as "From4To1".
                             return "From" + std::to_string(info.param.from) + "To" + std::to_string(info.param.to);
                         });

// A second init may bring a larger Factor than the buffers were sized for:
// they must grow to the prepared input block times the new factor.
TEST(PolyphaseFirInterpolator, SecondInitWithALargerFactorGrowsTheBuffers) {
    // The first init uses factor 2 with 2 taps. The second uses factor 4 with 12 taps and Order
    // 11, without another setMaxBlockSize call.
    std::shared_ptr<qel::DSPContext> context;
    auto interpolator = makeInterpolator({1.0f, 1.0f}, 2, context);
    const size_t block = 8;
    interpolator->setMaxBlockSize(block);
    const std::vector<float> b = noise(12, 4);
    interpolator->init("i", {{"Order", "11"}, {"B", joined(b)}, {"Factor", "4"}}, context);
    // 8 inputs times factor 4 needs at least 32 output slots.
    ASSERT_GE(interpolator->getMaxBlockSize(), static_cast<int64_t>(block * 4));
    const std::vector<float> x = noise(3 * block, 5);
    const std::vector<double> reference = stuffedFir(b, x, 4);
    for (size_t at = 0; at < x.size(); at += block) {
        // Each block of 8 inputs gives 32 outputs in the element's own buffer, which is compared
        // with the reference from index at·4.
        const float* out = interpolator->process(const_cast<float*>(x.data()) + at, block);
        for (size_t t = 0; t < block * 4; ++t) ASSERT_NEAR(out[t], reference[at * 4 + t], 1e-5) << at << " " << t;
    }
}

// Order 5 needs six taps, so the two-tap table no longer fits the branch layout.
TEST(PolyphaseFirInterpolator, RunTimeOrderKeepsOldTapsUntilNewOnesOfTheNewCount) {
    std::shared_ptr<qel::DSPContext> context;
    auto interpolator = makeInterpolator({1.0f, 1.0f}, 2, context);
    interpolator->setMaxBlockSize(4);
    interpolator->propertyChanged("Order", 5.0f);
    EXPECT_EQ(interpolator->getOrder(), 5);
    const std::vector<float> x = noise(4, 1);
    std::vector<float> out(8, 1.0f);
    interpolator->process(x.data(), out.data(), 4);  // old table, new branch length: silence
    for (float v : out) EXPECT_EQ(v, 0.0f);
    // Two taps are now the wrong count for Order 5 and are refused.
    EXPECT_THROW(interpolator->propertyChanged("B", values({1.0f, 1.0f})), qel::QELException);
    interpolator->propertyChanged("B", values({1, 2, 3, 4, 5, 6}));
    interpolator->process(x.data(), out.data(), 4);
    // Output 7 is phase 1 of input x[3]. Phase 1 holds taps c1, c3 and c5, which are 2, 4 and 6,
    // applied to x[3], x[2] and x[1], all inside the block.
    EXPECT_NEAR(out[7], 2.0f * x[3] + 4.0f * x[2] + 6.0f * x[1], 1e-6);
}

// Order 4 and Factor 2 without B: 4 inputs must give 8 zeros.
TEST(PolyphaseFirInterpolator, BeforeAnyTapsTheOutputIsSilent) {
    std::shared_ptr<qel::DSPContext> context;
    auto interpolator = makeElement<PolyphaseFirInterpolator>({{"Order", "4"}, {"Factor", "2"}}, context);
    interpolator->setMaxBlockSize(4);
    const std::vector<float> x = noise(4, 1);
    const float* out = interpolator->process(const_cast<float*>(x.data()), 4);
    for (int t = 0; t < 8; ++t) EXPECT_EQ(out[t], 0.0f);
}

// Only block processing is offered. The per-sample form throws with an empty message, and there is
// only output 0.
TEST(PolyphaseFirInterpolator, PerSampleAndIterationAreNotSupported) {
    std::shared_ptr<qel::DSPContext> context;
    auto interpolator = makeInterpolator({1.0f, 1.0f}, 2, context);
    EXPECT_TRUE(throwsExactly<qel::OperationNotSupportedException>([&] { interpolator->process(1.0f); }, ""));
    EXPECT_TRUE(throwsExactly<qel::OperationNotSupportedException>(
        [&] { interpolator->iterate(values({1.0f}), 0, 0); },
        "PolyphaseFirInterpolator: Iteration is not supported."));
    EXPECT_TRUE(throwsExactly<qel::OperationNotSupportedException>(
        [&] { interpolator->getLastIterationResults(); },
        "PolyphaseFirInterpolator: getLastIterationResults is not supported."));
    EXPECT_TRUE(throwsExactly<qel::OperationNotSupportedException>(
        [&] { interpolator->endIteration(0); }, "PolyphaseFirInterpolator: endIteration is not supported."));
    EXPECT_THROW(interpolator->getOutput(1), qel::InvalidArgumentException);
    EXPECT_EQ(interpolator->getMeta()->getNumberOfInputs(), 1);
}

} // namespace
