/*
 * Checks the Fir2 element, which filters its input with the B taps of a given Order, against a
 * double-precision direct-form reference over several block patterns. Other tests cover the input
 * history it carries across blocks, block-size changes, order changes, reset and sample-by-sample
 * iteration. Each test hands makeElement its own context variable and sets a max block size before
 * processing. The file also pins the exact messages for missing, malformed or oversized orders and
 * block sizes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "MultirateTestSupport.h"
#include "engine/core/ElementMeta.h"
#include "engine/core/InvalidArgumentException.h"
#include "engine/elements/Fir2.h"

namespace {

using namespace multiratetest;
using qel::Fir2;

// One stream case: the taps, and the block lengths that runBlocks cycles through until all 300
// input samples are used.
struct StreamCase {
    const char* label;
    std::vector<float> b;
    std::vector<size_t> blocks;  // repeated until the input ends
};

class Fir2Stream : public ::testing::TestWithParam<StreamCase> {};

TEST_P(Fir2Stream, FollowsTheDirectFormWhateverTheBlockLengths) {
    const StreamCase& c = GetParam();
    std::shared_ptr<qel::DSPContext> context;
    // Order is the tap count minus one, so B always holds exactly order + 1 values.
    auto fir = makeElement<Fir2>({{"Order", std::to_string(c.b.size() - 1)}, {"B", joined(c.b)}}, context);
    fir->setMaxBlockSize(64);
    const std::vector<float> x = noise(300, 3);
    const std::vector<double> reference = directFir(c.b, x);
    const std::vector<float> y = runBlocks(*fir, x, c.blocks);
    ASSERT_EQ(y.size(), x.size());
    // The reference runs in double, so 1e-5 allows for float rounding over at most eight products.
    for (size_t t = 0; t < x.size(); ++t) ASSERT_NEAR(y[t], reference[t], 1e-5) << "sample " << t;
}

// The cases are a pass-through whose trailing zero taps still need history, a one-sample delay
// over uneven blocks, order 7 fed blocks of 1 to 3 (shorter than its history), the same taps over
// mixed lengths, and order 3 in blocks of exactly 3. Each case is named by its label.
INSTANTIATE_TEST_SUITE_P(Cases, Fir2Stream,
                         ::testing::Values(StreamCase{"PassThrough", {1.0f, 0.0f, 0.0f}, {64}},
                                           StreamCase{"OneSampleDelay", {0.0f, 1.0f}, {5, 1, 7}},
                                           StreamCase{"BlocksShorterThanOrder",
                                                      {0.1f, -0.4f, 0.9f, 0.3f, 0.2f, -0.7f, 0.05f, 0.6f},
                                                      {1, 2, 3}},
                                           StreamCase{"MixedBlocks",
                                                      {0.1f, -0.4f, 0.9f, 0.3f, 0.2f, -0.7f, 0.05f, 0.6f},
                                                      {64, 3, 7, 1, 20}},
                                           StreamCase{"BlockEqualToOrder", {0.5f, 0.25f, -0.125f, 1.0f}, {3}}),
                         [](const auto& info) { return std::string(info.param.label); });

// With B = 0|1 the output is the input delayed by one sample. The first block starts from silence
// (out[0] = 0), and the second block's out[0] is 4, the last input of the first block.
TEST(Fir2, OneSampleDelayCarriesTheLastInputIntoTheNextBlock) {
    std::shared_ptr<qel::DSPContext> context;
    auto fir = makeElement<Fir2>({{"Order", "1"}, {"B", "0|1"}}, context);
    fir->setMaxBlockSize(4);
    const float first[] = {1, 2, 3, 4}, second[] = {5, 6, 7, 8};
    float out[4];
    fir->process(first, out, 4);
    EXPECT_EQ(out[0], 0.0f);
    fir->process(second, out, 4);
    EXPECT_EQ(out[0], 4.0f);
    EXPECT_EQ(out[3], 7.0f);
}

TEST(Fir2, InitRejectsMissingOrBadOrderAndAWrongTapCount) {
    std::shared_ptr<qel::DSPContext> context;
    EXPECT_TRUE(throwsExactly<qel::InvalidArgumentException>([&] { makeElement<Fir2>({}, context, "f"); },
                                                             "Fir2: Order is not defined. Fir2 name=f"));
    EXPECT_TRUE(throwsExactly<qel::InvalidArgumentException>(
        [&] { makeElement<Fir2>({{"Order", "-3"}}, context, "f"); },
        "Fir2: Order must be greater than 0. Fir2 name: f Order=-3"));
    EXPECT_TRUE(throwsExactly<qel::InvalidArgumentException>(
        [&] { makeElement<Fir2>({{"Order", "abc"}}, context, "f"); },
        "Fir2: Order must be greater than 0. Fir2 name: f Order=abc"));
    // Order 2 needs three taps, so two are refused.
    EXPECT_THROW(makeElement<Fir2>({{"Order", "2"}, {"B", "1|0"}}, context), qel::InvalidArgumentException);
    // Orders and block sizes whose buffers would pass 2^24 samples ask for
    // gigabytes: refused before anything is allocated.
    EXPECT_TRUE(throwsExactly<qel::QELException>([&] { makeElement<Fir2>({{"Order", "2147483647"}}, context); },
                                                 "Fir2: Invalid order2147483647"));
    EXPECT_TRUE(throwsExactly<qel::QELException>([&] { makeElement<Fir2>({{"Order", "16777216"}}, context); },
                                                 "Fir2: Invalid order16777216"));
    auto fir = makeElement<Fir2>({{"Order", "1"}}, context);
    // The refused size leaves the element without any block size, which is why the query reads 0.
    EXPECT_TRUE(throwsExactly<qel::QELException>([&] { fir->setMaxBlockSize(16777217); },
                                                 "Fir2: Invalid maxBlockSize16777217"));
    EXPECT_EQ(fir->getMaxBlockSize(), 0);
}

TEST(Fir2, WithoutTapsTheOutputIsSilent) {
    std::shared_ptr<qel::DSPContext> context;
    auto fir = makeElement<Fir2>({{"Order", "3"}}, context);
    fir->setMaxBlockSize(8);
    const std::vector<float> x = noise(8, 1);
    // The output is prefilled with 1, so a block that skipped writing would show up as nonzero.
    std::vector<float> out(8, 1.0f);
    fir->process(x.data(), out.data(), 8);
    for (float v : out) EXPECT_EQ(v, 0.0f);
}

TEST(Fir2, OutputBufferIsSilentFromItsAllocationOn) {
    std::shared_ptr<qel::DSPContext> context;
    auto fir = makeElement<Fir2>({{"Order", "3"}, {"B", "1|1|1|1"}}, context);
    fir->setMaxBlockSize(256);
    ASSERT_NE(fir->getOutput(0), nullptr);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(fir->getOutput(0)[i], 0.0f) << i;
    // Also when the block size comes before any order.
    Fir2 bare;
    // Uses init without properties, so no order is known when the block size is set.
    bare.init("bare", context);
    bare.setMaxBlockSize(16);
    ASSERT_NE(bare.getOutput(0), nullptr);
    for (int i = 0; i < 16; ++i) ASSERT_EQ(bare.getOutput(0)[i], 0.0f);
}

TEST(Fir2, RunTimeOrderNeedsNewTapsAndRestartsFromACleanHistory) {
    std::shared_ptr<qel::DSPContext> context;
    auto fir = makeElement<Fir2>({{"Order", "1"}, {"B", "0.5|0.5"}}, context);
    fir->setMaxBlockSize(16);
    const std::vector<float> x = noise(16, 9);
    std::vector<float> out(16);
    fir->process(x.data(), out.data(), 16);

    // Changes the order after a block has already been run.
    fir->propertyChanged("Order", 2.4f);  // rounds to 2
    EXPECT_EQ(fir->getOrder(), 2);
    EXPECT_TRUE(throwsExactly<qel::QELException>(
        [&] { fir->process(x.data(), out.data(), 16); },
        "Fir2: Invalid length of \"b\" coefficients. Expecting: 3. Got: 2"));

    const std::vector<float> b = {0.25f, -1.0f, 2.0f};
    fir->propertyChanged("B", values(b));
    fir->process(x.data(), out.data(), 16);
    // The reference starts from silence even though x was already processed once, so a match shows
    // the history was cleared when the order changed.
    const std::vector<double> reference = directFir(b, x);
    for (size_t t = 0; t < 16; ++t) EXPECT_NEAR(out[t], reference[t], 1e-6) << t;
}

TEST(Fir2, RunTimeOrderRejectsValuesWithoutAnInteger) {
    std::shared_ptr<qel::DSPContext> context;
    auto fir = makeElement<Fir2>({{"Order", "1"}, {"B", "0|1"}}, context);
    fir->setMaxBlockSize(4);
    struct Case {
        float value;
        const char* message;
    } cases[] = {{-3.0f, "Fir2: Invalid order-3"},
                 {0.4f, "Fir2: Invalid order0"},
                 {std::nanf(""), "Fir2: Invalid ordernan"},
                 {std::numeric_limits<float>::infinity(), "Fir2: Invalid orderinf"},
                 {1e20f, "Fir2: Invalid order1e+20"}};
    for (const Case& c : cases)
        EXPECT_TRUE(throwsExactly<qel::QELException>([&] { fir->propertyChanged("Order", c.value); }, c.message));
    // After all five refusals the old order is still in force.
    EXPECT_EQ(fir->getOrder(), 1);
    EXPECT_TRUE(throwsExactly<qel::InvalidArgumentException>([&] { fir->propertyChanged("Gain", 1.0f); },
                                                             "Fir2: Unknown property Gain"));
    EXPECT_TRUE(throwsExactly<qel::InvalidArgumentException>(
        [&] { fir->propertyChanged("A", values({1.0f})); }, "Fir2: Unknown property A"));
}

TEST(Fir2, BlockSizeOnlyGrowsAndKeepsTheHistory) {
    std::shared_ptr<qel::DSPContext> context;
    auto fir = makeElement<Fir2>({{"Order", "1"}, {"B", "0|1"}}, context);
    EXPECT_TRUE(throwsExactly<qel::QELException>([&] { fir->setMaxBlockSize(0); }, "Fir2: Invalid maxBlockSize0"));
    fir->setMaxBlockSize(4);
    const float in[] = {1, 2, 3, 4};
    float out[4];
    fir->process(in, out, 4);
    // Shrinking to 2 leaves the buffers at 4, so the one-sample block after it still sees the
    // carried 4: y = x[n-1] = 4.
    fir->setMaxBlockSize(2);
    fir->setMaxBlockSize(4);
    fir->process(in, out, 1);
    EXPECT_EQ(out[0], 4.0f);

    // A block longer than the buffers were made for is refused, not written past them.
    std::vector<float> longIn(8, 1.0f), longOut(8);
    // The limit is still 4 here, so eight samples are more than the buffers hold.
    EXPECT_THROW(fir->process(longIn.data(), longOut.data(), 8), qel::QELException);
    // Growing keeps the carried input too: a host whose blocks outgrow the
    // first ones must not hear the filter restart from silence.
    fir->setMaxBlockSize(16);
    fir->process(in + 2, out, 1);
    // The last accepted sample was in[0] = 1, so the refused block changed no history and growing
    // to 16 kept it.
    EXPECT_EQ(out[0], 1.0f);
}

TEST(Fir2, IterationGivesTheSameStreamAsBlocks) {
    std::shared_ptr<qel::DSPContext> context;
    const std::vector<float> b = {0.3f, -0.2f, 0.7f, 0.1f};
    auto fir = makeElement<Fir2>({{"Order", "3"}, {"B", joined(b)}}, context);
    fir->setMaxBlockSize(10);
    const std::vector<float> x = noise(10, 4);
    for (int32_t s = 0; s < 10; ++s) {
        // A discarded trial first: only endIteration commits.
        fir->iterate(values({100.0f}), static_cast<uint64_t>(s), 0);
        fir->iterate(values({x[static_cast<size_t>(s)]}), static_cast<uint64_t>(s), 1);
        fir->endIteration(s);
    }
    const std::vector<double> reference = directFir(b, x);
    for (size_t t = 0; t < 10; ++t) EXPECT_NEAR(fir->getOutput(0)[t], reference[t], 1e-6) << t;
    // An empty input vector is read by index, which throws std::out_of_range.
    EXPECT_THROW(fir->iterate(std::make_shared<std::vector<float>>(), 0, 0), std::out_of_range);
}

TEST(Fir2, SmallOperations) {
    std::shared_ptr<qel::DSPContext> context;
    auto fir = makeElement<Fir2>({{"Order", "2"}, {"B", "1|2|3"}}, context);
    fir->setMaxBlockSize(4);
    // For B = 1|2|3 the per-sample overload returns 0 here, not 5 times B0.
    EXPECT_EQ(fir->process(5.0f), 0.0f);
    // The taps come back in reversed order.
    EXPECT_EQ(fir->getCoefficients(), (std::vector<float>{3.0f, 2.0f, 1.0f}));
    EXPECT_TRUE(throwsExactly<qel::InvalidArgumentException>([&] { fir->getOutput(1); },
                                                             "Fir2: Invalid output index: 1"));
    EXPECT_EQ(fir->getMeta()->getInputIndex("in"), 0);
    EXPECT_EQ(fir->getMeta()->getOutputIndex("out"), 0);
    EXPECT_EQ(fir->getMeta(), Fir2().getMeta());

    const float in[] = {1, 1, 1, 1};
    // The block writes into the element's own output buffer, so the test passes that buffer as the
    // destination.
    fir->process(in, fir->getOutput(0), 4);
    fir->reset();
    float out[4];
    fir->process(in, out, 1);
    EXPECT_EQ(out[0], 1.0f);  // history cleared: only B[0]·x[0]
}

} // namespace
