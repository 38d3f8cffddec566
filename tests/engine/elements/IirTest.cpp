/*
 * Checks the Iir element against the difference equation evaluated in double by the support
 * header's cascade. The helpers build a stable denominator, a fixed numerator and a test signal.
 * Fixture configures an Iir through the same string property map that init parses, then feeds a
 * signal through process in cycled block sizes and collects the outputs. The calls must come in
 * order: init, then setMaxBlockSize, then process or iterate. The tests cover every block split,
 * the three process entry points, iteration, state clearing, order and coefficient changes, and
 * the exact exception type and message of each rejected input.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/BasicFilterMeta.h"
#include "engine/core/DSPContext.h"
#include "engine/core/InvalidArgumentException.h"
#include "engine/elements/Iir.h"
#include "tests/engine/elements/IirTestSupport.h"

namespace {

using qel::InvalidArgumentException;
using qel::QELException;
using qel::scalar;
using iirtest::throwsExactly;

// Denominator a1..aN of prod(1 - r z^-1) over real poles |r| < 1: always stable.
std::vector<scalar> stableA(size_t order) {
    // Only eight poles exist, so order must be at most 8, which is the largest order the suite
    // uses; each pole is real with magnitude below 1, so every prefix of the table gives a stable
    // filter.
    static const double poles[] = {0.9, -0.7, 0.5, -0.3, 0.8, 0.2, -0.6, 0.4};
    std::vector<double> poly{1.0};
    // Each pass multiplies the polynomial by (1 - r z^-1): for order 2, {1} becomes {1, -0.9},
    // then {1, -0.9+0.7, 0.7*-0.9} = {1, -0.2, -0.63}.
    for (size_t k = 0; k < order; ++k) {
        std::vector<double> next(poly.size() + 1, 0.0);
        for (size_t i = 0; i < poly.size(); ++i) {
            next[i] += poly[i];
            next[i + 1] -= poles[k] * poly[i];
        }
        poly = next;
    }
    // Drops the leading 1, so order 2 returns {-0.2, -0.63}, the a1..aN layout the element's "A"
    // property expects.
    return std::vector<scalar>(poly.begin() + 1, poly.end());
}

std::vector<scalar> someB(size_t order) {
    std::vector<scalar> b;
    // Taps cycle through 0.3, 0.4, 0.5; there are order+1 of them, so order 2 gives {0.3, 0.4,
    // 0.5}.
    for (size_t k = 0; k <= order; ++k) b.push_back(static_cast<scalar>(0.3 + 0.1 * static_cast<double>(k % 3)));
    return b;
}

std::vector<scalar> testSignal(size_t n) {
    std::vector<scalar> x(n);
    // sin(0) is 0, so the added 1 at sample 0 makes the first input nonzero and excites the filter
    // like an impulse.
    for (size_t i = 0; i < n; ++i) x[i] = static_cast<scalar>(std::sin(0.37 * static_cast<double>(i)) + (i == 0 ? 1.0 : 0.0));
    return x;
}

// The difference equation, straight from its definition, in double.
std::vector<double> reference(const std::vector<scalar>& a, const std::vector<scalar>& b, const std::vector<scalar>& x) {
    // A single-stage cascade is exactly one difference equation; the input is widened to double
    // first.
    return iirtest::cascade({{a, b}}, std::vector<double>(x.begin(), x.end()));
}

std::string join(const std::vector<scalar>& values) {
    // Nine significant digits carry a float through text unchanged.
    std::ostringstream text;
    text.precision(9);
    // Values are separated by '|', the separator init splits "A" and "B" on.
    for (size_t i = 0; i < values.size(); ++i) text << (i ? "|" : "") << values[i];
    return text.str();
}

struct Fixture {
    // Each fixture has its own context, so two fixtures in one test share no state.
    std::shared_ptr<qel::DSPContext> context = std::make_shared<qel::DSPContext>();
    qel::Iir iir;

    void initWith(const std::vector<scalar>& a, const std::vector<scalar>& b, int64_t maxBlock) {
        // Order is taken from the number of a coefficients, so A and B always agree with it here.
        iir.init("iir", {{"Order", std::to_string(a.size())}, {"A", join(a)}, {"B", join(b)}}, context);
        // Without this call maxBlockSize stays 0 and any nonempty process throws.
        iir.setMaxBlockSize(maxBlock);
    }

    // Feeds x in the given block sizes (cycled) through process(inputs, n).
    std::vector<scalar> run(const std::vector<scalar>& x, const std::vector<size_t>& blocks) {
        std::vector<scalar> y;
        size_t pos = 0;
        for (size_t i = 0; pos < x.size(); ++i) {
            // The last block is clipped: 64 samples in blocks {3, 9} go 3, 9, … up to 63, then
            // min(9, 1) = 1.
            const size_t n = std::min(blocks[i % blocks.size()], x.size() - pos);
            iir.process(std::vector<const scalar*>{x.data() + pos}, n);
            // Copies this block's n outputs out of the element's buffer before the next call
            // writes to it again.
            y.insert(y.end(), iir.getOutputs()[0], iir.getOutputs()[0] + n);
            pos += n;
        }
        return y;
    }
};

struct BlockCase {
    size_t order;
    std::vector<size_t> blocks;
};

class IirBlocks : public ::testing::TestWithParam<BlockCase> {};

TEST_P(IirBlocks, MatchesTheDifferenceEquationWhateverTheBlockSplit) {
    const BlockCase& c = GetParam();
    const std::vector<scalar> a = stableA(c.order), b = someB(c.order);
    const std::vector<scalar> x = testSignal(64);
    // The double reference sets the accuracy bar for the float element.
    const std::vector<double> expected = reference(a, b, x);

    Fixture f;
    // A max block of 64 lets even the {64} cases pass the whole signal in one call.
    f.initWith(a, b, 64);
    const std::vector<scalar> y = f.run(x, c.blocks);
    ASSERT_EQ(y.size(), x.size());
    // The tolerance grows with magnitude: an expected value of 3 allows 2e-5 * 4 = 8e-5.
    for (size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(y[i], expected[i], 2e-5 * (1.0 + std::fabs(expected[i]))) << i;
}

INSTANTIATE_TEST_SUITE_P(Orders, IirBlocks,
                         ::testing::Values(BlockCase{1, {64}}, BlockCase{1, {1}}, BlockCase{2, {64}}, BlockCase{2, {1, 2}},
                                           BlockCase{4, {16}}, BlockCase{4, {1}}, BlockCase{4, {2}}, BlockCase{4, {3}},
                                           BlockCase{4, {4, 12}}, BlockCase{6, {5, 7, 1}}, BlockCase{8, {64}},
                                           BlockCase{8, {3, 9}}),
                         [](const ::testing::TestParamInfo<BlockCase>& info) {
                             // Builds names such as order4_blocks_4_12, so each case gets a
                             // distinct name made only of letters, digits and underscores.
                             std::string name = "order" + std::to_string(info.param.order) + "_blocks";
                             for (size_t n : info.param.blocks) name += "_" + std::to_string(n);
                             return name;
                         });

TEST(Iir, CallerBufferAndOwnBufferGiveTheSameOutput) {
    const std::vector<scalar> a = stableA(3), b = someB(3), x = testSignal(20);
    Fixture own, caller;
    own.initWith(a, b, 20);
    caller.initWith(a, b, 20);
    const std::vector<scalar> viaOwn = own.run(x, {20});
    std::vector<scalar> viaCaller(20);
    // The output goes into the caller's buffer rather than the element's.
    caller.iir.process(x.data(), viaCaller.data(), 20);
    EXPECT_EQ(viaOwn, viaCaller);
    // process(in, n) also answers with its own, filled buffer.
    Fixture direct;
    direct.initWith(a, b, 20);
    std::vector<scalar> copy = x;
    // The input copy keeps x itself unchanged for the later comparison.
    scalar* result = direct.iir.process(copy.data(), 20);
    ASSERT_EQ(result, direct.iir.getOutput(0));
    EXPECT_EQ(std::vector<scalar>(result, result + 20), viaCaller);
}

TEST(Iir, IterativeMethodMatchesBlockProcessing) {
    const std::vector<scalar> a = stableA(3), b = someB(3), x = testSignal(12);
    Fixture block, iterative;
    block.initWith(a, b, 12);
    iterative.initWith(a, b, 12);
    const std::vector<scalar> expected = block.run(x, {12});
    for (size_t k = 0; k < x.size(); ++k) {
        auto input = std::make_shared<std::vector<scalar>>(1, x[k]);
        // Repeated trials at one sample commit nothing.
        const scalar first = *iterative.iir.iterate(input, k, 0);
        const scalar again = *iterative.iir.iterate(input, k, 1);
        EXPECT_EQ(first, again);
        EXPECT_EQ(iterative.iir.getLastIterationResults()[0], first);
        // Commits sample k, so the next iterate starts from this sample's state.
        iterative.iir.endIteration(static_cast<int32_t>(k));
    }
    const scalar* out = iterative.iir.getOutput(0);
    for (size_t k = 0; k < x.size(); ++k) EXPECT_NEAR(out[k], expected[k], 1e-6f) << k;
    // An empty input vector has no sample 0 to read.
    EXPECT_THROW(iterative.iir.iterate(std::make_shared<std::vector<scalar>>(), 0, 0), std::out_of_range);
}

TEST(Iir, ResetAndLargerBlockSizeForgetThePastButKeepCoefficients) {
    const std::vector<scalar> a = stableA(2), b = someB(2);
    const std::vector<scalar> impulse = testSignal(8);
    for (int variant = 0; variant < 2; ++variant) {
        Fixture f;
        f.initWith(a, b, 8);
        const std::vector<scalar> fresh = f.run(impulse, {8});
        // The second run starts with the first run's history still ringing, so its output differs
        // from fresh.
        f.run(impulse, {8}); // ringing
        if (variant == 0) f.iir.reset();
        else f.iir.setMaxBlockSize(16);
        EXPECT_EQ(f.run(impulse, {8}), fresh) << (variant == 0 ? "reset" : "setMaxBlockSize");
    }
    // An equal or smaller block size keeps the past.
    Fixture f;
    f.initWith(a, b, 8);
    const std::vector<scalar> fresh = f.run(impulse, {8});
    f.iir.setMaxBlockSize(8);
    f.iir.setMaxBlockSize(4);
    // Neither call grew the block size, so the first run's state carries over and the output
    // differs.
    EXPECT_NE(f.run(impulse, {8}), fresh);
}

TEST(Iir, ScalarOrderChangeRoundsAndNeedsNewCoefficients) {
    Fixture f;
    f.initWith(stableA(2), someB(2), 8);
    // 2.5 rounds to 3; the stored coefficients stay at order 2 until they are replaced.
    f.iir.propertyChanged("Order", 2.5f); // halves away from zero
    EXPECT_EQ(f.iir.getOrder(), 3);
    const std::vector<scalar> x = testSignal(8);
    std::vector<scalar> y(8);
    EXPECT_TRUE(throwsExactly<QELException>([&] { f.iir.process(x.data(), y.data(), 8); },
                                            "Iir: Invalid length of \"a\" coefficients. Expecting: 3. Got: 2"));
    // Iteration checks the same: it must not read past the old stores.
    EXPECT_TRUE(throwsExactly<QELException>(
        [&] { f.iir.iterate(std::make_shared<std::vector<scalar>>(1, 1.0f), 0, 0); },
        "Iir: Invalid length of \"a\" coefficients. Expecting: 3. Got: 2"));
    // After A is fixed, the next check fails on B, which now needs order + 1 = 4 values.
    f.iir.propertyChanged("A", std::make_shared<std::vector<scalar>>(stableA(3)));
    EXPECT_TRUE(throwsExactly<QELException>([&] { f.iir.process(x.data(), y.data(), 8); },
                                            "Iir: Invalid length of \"b\" coefficients. Expecting: 4. Got: 3"));
    f.iir.propertyChanged("B", std::make_shared<std::vector<scalar>>(someB(3)));
    f.iir.process(x.data(), y.data(), 8);
    const std::vector<double> expected = reference(stableA(3), someB(3), x);
    for (size_t i = 0; i < 8; ++i) EXPECT_NEAR(y[i], expected[i], 1e-5) << i;

    // -2.5 rounds to -3, which is rejected with QELException itself rather than
    // InvalidArgumentException.
    EXPECT_TRUE(throwsExactly<QELException>([&] { f.iir.propertyChanged("Order", -2.5f); }, "Iir: Invalid order-3"));
    EXPECT_EQ(f.iir.getOrder(), 3) << "a rejected order changes nothing";
}

TEST(Iir, RejectedCoefficientsLeaveTheStoresAsTheyWere) {
    const std::vector<scalar> a = stableA(4), b = someB(4), x = testSignal(16);
    Fixture f, untouched;
    f.initWith(a, b, 16);
    untouched.initWith(a, b, 16);
    EXPECT_TRUE(throwsExactly<InvalidArgumentException>(
        [&] { f.iir.setA(std::vector<scalar>(3, 0.1f)); }, "Iir: Invalid number of \"A\" coefficients. Expected: 4 got: 3"));
    EXPECT_TRUE(throwsExactly<InvalidArgumentException>(
        [&] { f.iir.propertyChanged("B", std::make_shared<std::vector<scalar>>(4, 0.1f)); },
        "Iir: Invalid number of \"B\" coefficients. Expected: 5 got: 4"));
    // A null vector is counted as zero coefficients.
    EXPECT_TRUE(throwsExactly<InvalidArgumentException>(
        [&] { f.iir.propertyChanged("A", std::shared_ptr<std::vector<scalar>>()); },
        "Iir: Invalid number of \"A\" coefficients. Expected: 4 got: 0"));
    // Matching the untouched fixture shows that none of the three rejected calls changed A or B.
    EXPECT_EQ(f.run(x, {16}), untouched.run(x, {16}));
}

struct InitCase {
    qel::PropertyMap properties;
    bool invalidArgument; // otherwise the QELException root class itself
    std::string message;
};

TEST(Iir, InitRejectsBadPropertiesWithTheirMessages) {
    // Non-numeric "two" is reported like zero; a negative order gets the root exception class; the
    // empty field in "1||0|2" still leaves a count other than the expected 2.
    const InitCase cases[] = {
        {{{"A", "0.5"}, {"B", "1|0"}}, true, "Iir: Order is not defined. Iir name=f"},
        {{{"Order", "0"}, {"A", ""}, {"B", "1"}}, true, "Iir: Order must be greater than 0. Iir name: f Order=0"},
        {{{"Order", "two"}, {"A", "0.5"}, {"B", "1|0"}}, true, "Iir: Order must be greater than 0. Iir name: f Order=two"},
        {{{"Order", "-2"}, {"A", "0.5"}, {"B", "1|0"}}, false, "Iir: Invalid order-2"},
        {{{"Order", "1"}, {"B", "1|0"}}, true, "Iir: A is not defined. Iir name=f"},
        {{{"Order", "2"}, {"A", "0.5"}, {"B", "1|0|0"}}, true,
         "Iir: Invalid number of values for A (0.5). Expected 2. Iir name=f"},
        {{{"Order", "1"}, {"A", "0.5"}}, true, "Iir: B is not defined. Iir name=f"},
        {{{"Order", "1"}, {"A", "0.5"}, {"B", "1||0|2"}}, true,
         "Iir: Invalid number of values for B (1||0|2). Expected 2. Iir name=f"},
    };
    for (const InitCase& c : cases) {
        auto context = std::make_shared<qel::DSPContext>();
        qel::Iir iir;
        // A fresh context and element for each case keep one failed init from affecting the next.
        auto body = [&] { iir.init("f", c.properties, context); };
        if (c.invalidArgument) EXPECT_TRUE(throwsExactly<InvalidArgumentException>(body, c.message));
        else EXPECT_TRUE(throwsExactly<QELException>(body, c.message));
    }
}

TEST(Iir, InterfaceErrors) {
    Fixture f;
    f.initWith(stableA(1), someB(1), 4);
    // The scalar and vector propertyChanged overloads both reject unknown names.
    EXPECT_TRUE(throwsExactly<InvalidArgumentException>([&] { f.iir.propertyChanged("Gain", 1.0f); },
                                                        "Iir: Unknown property Gain"));
    EXPECT_TRUE(throwsExactly<InvalidArgumentException>(
        [&] { f.iir.propertyChanged("Q", std::make_shared<std::vector<scalar>>(1, 1.0f)); }, "Iir: Unknown property Q"));
    EXPECT_TRUE(throwsExactly<QELException>([&] { f.iir.setMaxBlockSize(0); }, "Iir: Invalid maxBlockSize0"));
    EXPECT_TRUE(throwsExactly<QELException>([&] { f.iir.setOrder(0); }, "Iir: Invalid order0"));
    // The element has a single output, so index 1 is out of range.
    EXPECT_TRUE(throwsExactly<InvalidArgumentException>([&] { f.iir.getOutput(1); }, "Iir: Invalid output index: 1"));
    EXPECT_TRUE(throwsExactly<QELException>(
        [&] { f.iir.propertyChanged("Order", std::numeric_limits<scalar>::quiet_NaN()); }, "Iir: Invalid ordernan"));
    // After every rejection above, the order is still 1.
    EXPECT_EQ(f.iir.getOrder(), 1);
    EXPECT_EQ(f.iir.getMeta()->getInputIndex("in"), 0);
    // A new, uninitialised Iir returns the same meta pointer as a configured one.
    EXPECT_EQ(f.iir.getMeta(), qel::Iir().getMeta()) << "one shared port map per type";
    EXPECT_EQ(f.iir.process(1.0f), 0.0f);
}

TEST(Iir, ProcessingBeforeBuffersExistIsAnErrorNotACrash) {
    auto context = std::make_shared<qel::DSPContext>();
    qel::Iir iir;
    iir.init("f", {{"Order", "2"}, {"A", "0.1|0.2"}, {"B", "1|0|0"}}, context);
    const std::vector<scalar> x(4, 1.0f);
    std::vector<scalar> y(4);
    // maxBlockSize is still 0 because setMaxBlockSize was never called.
    EXPECT_TRUE(throwsExactly<QELException>([&] { iir.process(x.data(), y.data(), 4); },
                                            "Iir: framesPerBuffer (4) is greater than maxBlockSize (0)."));
    iir.setMaxBlockSize(2);
    EXPECT_TRUE(throwsExactly<QELException>([&] { iir.process(std::vector<const scalar*>{x.data()}, 4); },
                                            "Iir: framesPerBuffer (4) is greater than maxBlockSize (2)."));
    // Nothing at all happens for empty blocks and null buffers.
    iir.process(x.data(), nullptr, 4);
    iir.process(nullptr, y.data(), 4);
    iir.process(x.data(), y.data(), 0);
}

TEST(Iir, BlockSizeBeforeOrderStillGivesAnOutputBuffer) {
    // A section sized before its order is set (the order only allocates the
    // histories) must still have a buffer to process into.
    auto context = std::make_shared<qel::DSPContext>();
    qel::Iir iir;
    // The overload without properties leaves order and coefficients to be set later through
    // propertyChanged.
    iir.init("section", context);
    iir.setMaxBlockSize(8);
    iir.propertyChanged("Order", 1.0f);
    iir.propertyChanged("A", std::make_shared<std::vector<scalar>>(1, -0.5f));
    iir.propertyChanged("B", std::make_shared<std::vector<scalar>>(std::vector<scalar>{1.0f, 0.0f}));
    const std::vector<scalar> impulse{1, 0, 0, 0};
    iir.process(std::vector<const scalar*>{impulse.data()}, 4);
    ASSERT_NE(iir.getOutputs()[0], nullptr);
    const scalar* y = iir.getOutputs()[0];
    // With a1 = -0.5 the recursion is y[n] = x[n] + 0.5 y[n-1], so an impulse gives 1, 0.5, 0.25,
    // 0.125.
    EXPECT_EQ(std::vector<scalar>(y, y + 4), (std::vector<scalar>{1.0f, 0.5f, 0.25f, 0.125f}));
}

} // namespace
