/*
 * Tests the polyphase FIR decimator against a direct full-rate convolution. A process call of n
 * inputs writes ceil(n / Factor) outputs, taken at block positions 0, Factor, 2·Factor, and so on,
 * so the kept phase restarts with every block. The history carried between blocks must survive a
 * larger maximum block size, and it stays frozen while Off is set. Other tests cover a run-time
 * Order and B change, refused factors and unknown properties, the rounding of a fractional Factor,
 * and the calls that throw because they are not supported.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "MultirateTestSupport.h"
#include "engine/core/InvalidArgumentException.h"
#include "engine/core/OperationNotSupportedException.h"
#include "engine/elements/PolyphaseFirDecimator.h"

namespace {

using namespace multiratetest;
using qel::PolyphaseFirDecimator;

// The decimator is named d, and Order is one less than the tap count, so b supplies every tap.
std::unique_ptr<PolyphaseFirDecimator> makeDecimator(const std::vector<float>& b, int factor,
                                                     std::shared_ptr<qel::DSPContext>& context,
                                                     const std::string& off = "false") {
    return makeElement<PolyphaseFirDecimator>({{"Order", std::to_string(b.size() - 1)},
                                               {"B", joined(b)},
                                               {"Factor", std::to_string(factor)},
                                               {"Off", off}},
                                              context, "d");
}

// Filter order (taps minus one), decimation factor, and the length of the single block that is
// processed.
struct CountCase {
    size_t order;
    int factor;
    size_t block;
};

TEST(PolyphaseFirDecimator, WritesOneOutputPerKeptPositionOfEachBlock) {
    // The order matters: positions below the order read the history, the rest the input.
    const CountCase cases[] = {{1, 2, 4}, {1, 2, 5}, {3, 2, 1}, {3, 2, 2}, {44, 4, 256}, {44, 4, 45}, {44, 4, 43},
                               {45, 4, 47}, {45, 4, 48}, {45, 4, 49}, {7, 3, 8}, {7, 1, 9}, {2, 5, 4}};
    for (const CountCase& c : cases) {
        std::shared_ptr<qel::DSPContext> context;
        // All-ones taps are used: the test looks only at which entries get written, not at their
        // values.
        std::vector<float> b(c.order + 1, 1.0f);
        auto decimator = makeDecimator(b, c.factor, context);
        decimator->setMaxBlockSize(static_cast<int64_t>(c.block));
        const std::vector<float> x = noise(c.block, 2);
        // The buffer has one slot more than the block, and every slot starts as NaN, so a write
        // past the expected count also shows.
        std::vector<float> out(c.block + 1, std::nanf(""));
        decimator->process(x.data(), out.data(), c.block);
        // This is ceil(block / factor). For example, block 5 with factor 2 gives (5 + 1) / 2 = 3
        // outputs, at positions 0, 2 and 4. Block 4 with factor 5 gives 1.
        const size_t expected = (c.block + static_cast<size_t>(c.factor) - 1) / static_cast<size_t>(c.factor);
        // Entries below the count must be written (not NaN), and every later entry must be left
        // untouched.
        for (size_t k = 0; k < out.size(); ++k)
            EXPECT_EQ(std::isnan(out[k]), k >= expected)
                << "order " << c.order << " factor " << c.factor << " block " << c.block << " entry " << k;
    }
}

// Blocks repeat in turn. For example, {128, 64} over 600 inputs gives blocks of 128, 64, 128, 64,
// 128 and 88.
struct DecimatorStreamCase {
    const char* label;
    size_t order;
    int factor;
    std::vector<size_t> blocks;  // repeated until the input ends
};

class PolyphaseFirDecimatorStream : public ::testing::TestWithParam<DecimatorStreamCase> {};

TEST_P(PolyphaseFirDecimatorStream, KeepsPositionsZeroFactorTwoFactorOfEveryBlock) {
    const DecimatorStreamCase& c = GetParam();
    std::shared_ptr<qel::DSPContext> context;
    const std::vector<float> b = noise(c.order + 1, 11);
    auto decimator = makeDecimator(b, c.factor, context);
    decimator->setMaxBlockSize(128);
    const std::vector<float> x = noise(600, 5);
    // The undecimated filter output at the input rate, over the whole stream; each kept output is
    // compared with one of its samples.
    const std::vector<double> full = directFir(b, x);

    size_t at = 0;
    for (size_t i = 0; at < x.size(); ++i) {
        const size_t n = std::min(c.blocks[i % c.blocks.size()], x.size() - at);
        std::vector<float> out(n);
        decimator->process(x.data() + at, out.data(), n);
        size_t k = 0;
        // p restarts at 0 in every block, so a block length that is not a multiple of the factor
        // shifts the kept positions. With factor 2 and blocks {5, 3, 9}, the kept positions are 0,
        // 2, 4, then 5, 7, then 8, 10, …, 16.
        for (size_t p = 0; p < n; p += static_cast<size_t>(c.factor), ++k)
            ASSERT_NEAR(out[k], full[at + p], 1e-5) << "block at " << at << " position " << p;
        at += n;
    }
}

// The labels become the test names. In BlocksShorterThanOrder, the 45 taps span several blocks, so
// the outputs depend on history left by earlier blocks.
INSTANTIATE_TEST_SUITE_P(Cases, PolyphaseFirDecimatorStream,
                         ::testing::Values(DecimatorStreamCase{"ProductShape", 44, 4, {128}},
                                           DecimatorStreamCase{"OrderNotAMultiple", 45, 4, {128, 64}},
                                           DecimatorStreamCase{"BlocksShorterThanOrder", 44, 4, {8, 12, 4}},
                                           DecimatorStreamCase{"PhaseRestartsOnOddBlocks", 6, 2, {5, 3, 9}},
                                           DecimatorStreamCase{"FactorOne", 5, 1, {7, 2}},
                                           DecimatorStreamCase{"FactorAboveOrder", 2, 5, {10, 3}}),
                         [](const auto& info) { return std::string(info.param.label); });

// The history is what the warm-up's blocks leave behind; a larger host block
// must continue from it, or the output jumps at the first host block.
TEST(PolyphaseFirDecimator, GrowingBlockSizeKeepsTheHistory) {
    const std::vector<float> b{0.25f, 0.5f, 0.75f, 1.0f, 0.5f};
    const std::vector<float> x = noise(96, 7);
    const std::vector<double> filtered = directFir(b, x);
    std::shared_ptr<qel::DSPContext> context;
    auto decimator = makeElement<PolyphaseFirDecimator>({{"Order", "4"}, {"B", joined(b)}, {"Factor", "2"}}, context);
    // The first 16 inputs are processed with a maximum of 16. The maximum is then raised to 64 and
    // inputs 16 to 79 are processed. Output k must equal filtered[16 + 2k], and for k = 0 and 1
    // that value uses the last samples of the first block.
    decimator->setMaxBlockSize(16);
    std::vector<float> out(64);
    decimator->process(x.data(), out.data(), 16);
    decimator->setMaxBlockSize(64);
    decimator->process(x.data() + 16, out.data(), 64);
    for (size_t k = 0; k < 32; ++k) EXPECT_NEAR(out[k], filtered[16 + 2 * k], 1e-5) << k;
}

// Taps 0.5, 0.5 with factor 2. Position 0 gives 0.5·1 + 0.5·0 (history is zero) = 0.5. Position 2
// gives 0.5·3 + 0.5·2 = 2.5.
TEST(PolyphaseFirDecimator, HalfSumOfPairs) {
    std::shared_ptr<qel::DSPContext> context;
    auto decimator = makeDecimator({0.5f, 0.5f}, 2, context);
    decimator->setMaxBlockSize(4);
    const float in[] = {1, 2, 3, 4};
    float out[2];
    decimator->process(in, out, 4);
    EXPECT_EQ(out[0], 0.5f);
    EXPECT_EQ(out[1], 2.5f);
}

TEST(PolyphaseFirDecimator, OffWritesNothingAndFreezesTheHistory) {
    std::shared_ptr<qel::DSPContext> context;
    // With factor 1 the output is y[t] = x[t − 1], so each output shows which input came before
    // it.
    const std::vector<float> b = {0.0f, 1.0f};  // one-sample delay
    auto decimator = makeDecimator(b, 1, context, "true");
    decimator->setMaxBlockSize(64);
    // Switched off before its first block: the graph still reads silence.
    for (int i = 0; i < 64; ++i) ASSERT_EQ(decimator->getOutput(0)[i], 0.0f);

    const float a[] = {1, 2}, skipped[] = {7, 8}, c[] = {3, 4};
    float out[2] = {-1.0f, -1.0f};
    // While Off is set, out keeps its -1 sentinel.
    decimator->process(a, out, 2);
    EXPECT_EQ(out[0], -1.0f);
    decimator->propertyChanged("Off", 0.0f);
    // Now switched on, the block {1, 2} gives out[1] = 1, read from this block's own first sample.
    decimator->process(a, out, 2);
    EXPECT_EQ(out[1], 1.0f);
    decimator->propertyChanged("Off", 1.0f);
    // Off again: out[1] stays at 1, and {7, 8} must not enter the history.
    decimator->process(skipped, out, 2);
    EXPECT_EQ(out[1], 1.0f);
    decimator->propertyChanged("Off", 0.0f);
    decimator->process(c, out, 2);
    EXPECT_EQ(out[0], 2.0f);  // continues from the block before it was switched off
}

TEST(PolyphaseFirDecimator, RunTimeOrderKeepsTheBlockPhase) {
    std::shared_ptr<qel::DSPContext> context;
    // The decimator starts with five noise taps.
    auto decimator = makeDecimator(noise(5, 1), 4, context);
    decimator->setMaxBlockSize(64);
    // Order 9 is set before B, so the ten new taps match the order. A 64-sample block then keeps
    // positions 0, 4, …, 60, which gives full[4k] for k below 16.
    decimator->propertyChanged("Order", 9.0f);
    const std::vector<float> b = noise(10, 2);
    decimator->propertyChanged("B", values(b));
    const std::vector<float> x = noise(64, 3);
    std::vector<float> out(16);
    decimator->process(x.data(), out.data(), 64);
    const std::vector<double> full = directFir(b, x);
    for (size_t k = 0; k < 16; ++k) EXPECT_NEAR(out[k], full[4 * k], 1e-5) << k;
}

TEST(PolyphaseFirDecimator, RejectsBadFactorsAndUnknownProperties) {
    std::shared_ptr<qel::DSPContext> context;
    // throwsExactly compares the full message. A missing Factor throws QELException, while Factor
    // 0 at construction throws InvalidArgumentException.
    EXPECT_TRUE(throwsExactly<qel::QELException>(
        [&] { makeElement<PolyphaseFirDecimator>({{"Order", "1"}}, context, "d"); },
        "PolyphaseFirDecimator: Factor is not defined. PolyphaseFirDecimator name = d"));
    EXPECT_TRUE(throwsExactly<qel::InvalidArgumentException>(
        [&] { makeElement<PolyphaseFirDecimator>({{"Order", "1"}, {"Factor", "0"}}, context, "d"); },
        "PolyphaseFirDecimator: Factor must be greater than 0. PolyphaseFirDecimator name: d Factor=0"));

    auto decimator = makeDecimator({0.5f, 0.5f}, 2, context);
    struct Case {
        float value;
        const char* message;
    } cases[] = {{0.0f, "PolyphaseFirDecimator: Invalid factor0 PolyphaseFirDecimator name=d"},
                 {-2.0f, "PolyphaseFirDecimator: Invalid factor-2 PolyphaseFirDecimator name=d"},
                 {std::nanf(""), "PolyphaseFirDecimator: Invalid factornan PolyphaseFirDecimator name=d"},
                 {-std::numeric_limits<float>::infinity(),
                  "PolyphaseFirDecimator: Invalid factor-inf PolyphaseFirDecimator name=d"},
                 {3e9f, "PolyphaseFirDecimator: Invalid factor3e+09 PolyphaseFirDecimator name=d"}};
    // Each refused run-time factor (zero, negative, NaN, −∞, and 3e9) throws, and afterwards
    // getFactor() still returns 2.
    for (const Case& c : cases)
        EXPECT_TRUE(
            throwsExactly<qel::QELException>([&] { decimator->propertyChanged("Factor", c.value); }, c.message));
    EXPECT_EQ(decimator->getFactor(), 2);
    // Unknown names are refused whether the value is a number (Gain) or a tap vector (A).
    EXPECT_TRUE(throwsExactly<qel::InvalidArgumentException>(
        [&] { decimator->propertyChanged("Gain", 1.0f); }, "PolyphaseFirDecimator: Unknown property Gain"));
    EXPECT_TRUE(throwsExactly<qel::InvalidArgumentException>(
        [&] { decimator->propertyChanged("A", values({1.0f})); }, "PolyphaseFirDecimator: Unknown property A"));
}

TEST(PolyphaseFirDecimator, FactorWithoutAGraphOnlyChangesTheElement) {
    std::shared_ptr<qel::DSPContext> context;
    auto decimator = makeDecimator(noise(45, 1), 4, context);
    // The fresh context has no graph or driver, yet the change is accepted and 2.5 becomes 3.
    decimator->propertyChanged("Factor", 2.5f);  // rounds half away from zero
    EXPECT_EQ(decimator->getFactor(), 3);
}

TEST(PolyphaseFirDecimator, PerSampleAndIterationAreNotSupported) {
    std::shared_ptr<qel::DSPContext> context;
    auto decimator = makeDecimator({0.5f, 0.5f}, 2, context);
    decimator->setMaxBlockSize(4);
    // The per-sample overload throws with an empty message.
    EXPECT_TRUE(throwsExactly<qel::OperationNotSupportedException>([&] { decimator->process(1.0f); }, ""));
    EXPECT_TRUE(throwsExactly<qel::OperationNotSupportedException>(
        [&] { decimator->iterate(values({1.0f}), 0, 0); }, "PolyphaseFirDecimator: Iteration is not supported."));
    EXPECT_TRUE(throwsExactly<qel::OperationNotSupportedException>(
        [&] { decimator->getLastIterationResults(); },
        "PolyphaseFirDecimator: getLastIterationResults is not supported."));
    EXPECT_TRUE(throwsExactly<qel::OperationNotSupportedException>(
        [&] { decimator->endIteration(0); }, "PolyphaseFirDecimator: endIteration is not supported."));
    // The index-2 message carries the Fir2 prefix, not the decimator's name.
    EXPECT_TRUE(throwsExactly<qel::InvalidArgumentException>([&] { decimator->getOutput(2); },
                                                             "Fir2: Invalid output index: 2"));
}

} // namespace
