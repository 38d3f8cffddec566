// BiQuad, FirstOrderIIR and ThirdOrderIIR: the direct-form-I family.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "ElementTestSupport.h"
#include "MultirateTestSupport.h"
#include "engine/core/InvalidArgumentException.h"
#include "engine/core/OperationNotSupportedException.h"
#include "engine/core/PropertiesHandler.h"
#include "engine/elements/BiQuad.h"
#include "engine/elements/FirstOrderIIR.h"
#include "engine/elements/ThirdOrderIIR.h"

using elemtest::throwsExactly;
using qel::scalar;

namespace {

using Signal = std::vector<scalar>;
using multiratetest::joined;
using multiratetest::noise;

// y[n] = b0 x[n] + b1 x[n-1] + ... - a1 y[n-1] - ..., summed in exactly that
// order in single precision, with zero history before the first sample.
Signal recursiveDirectForm(const Signal& b, const Signal& a, const Signal& x) {
    Signal y(x.size(), 0.0f);
    for (size_t n = 0; n < x.size(); ++n) {
        // Each output starts from b0 x[n] and then adds the later feed-forward terms one by one,
        // so the rounding order is fixed. The exact comparisons below need the element's block and
        // per-sample paths to round the same way.
        scalar t = b[0] * x[n];
        for (size_t k = 1; k < b.size(); ++k) t = t + b[k] * (n >= k ? x[n - k] : 0.0f);
        // a holds a1 … aN without the leading 1, so a[k − 1] multiplies y[n − k] and the
        // denominator is 1 + a1 z⁻¹ + …. For the BiQuad case the impulse gives 0.25, then −0.5 +
        // 1.25·0.25 = −0.1875, then 0.125 − 1.25·0.1875 − 0.5625·0.25 = −0.25.
        for (size_t k = 1; k <= a.size(); ++k) t = t - a[k - 1] * (n >= k ? y[n - k] : 0.0f);
        y[n] = t;
    }
    return y;
}

// n must be at least 1, since the first element is written without a check.
Signal impulse(size_t n) {
    Signal x(n, 0.0f);
    x[0] = 1.0f;
    return x;
}

// One row per filter type. create returns a new element that makeRecursive takes ownership of. b
// lists b0 … bN and a lists a1 … aN, in the layout recursiveDirectForm reads.
struct RecursiveCase {
    const char* label;
    std::function<qel::Filter*()> create;
    Signal b;
    Signal a;
};

// Coefficients chosen stable, every one non-zero, values exactly representable
// in the text so that the element and the reference hold the same floats.
const std::vector<RecursiveCase>& recursiveCases() {
    // A function-local static, built once, so the pointers the error test takes into it stay valid
    // for the whole run.
    static const std::vector<RecursiveCase> cases = {
        {"BiQuad", [] { return new qel::BiQuad(); }, {0.25f, -0.5f, 0.125f}, {-1.25f, 0.5625f}},
        {"FirstOrderIIR", [] { return new qel::FirstOrderIIR(); }, {1.0f, -1.0f}, {-0.9995f}},
        {"ThirdOrderIIR", [] { return new qel::ThirdOrderIIR(); }, {0.5f, 0.25f, -0.125f, 0.0625f},
         {-0.75f, 0.25f, -0.03125f}},
    };
    return cases;
}

std::unique_ptr<qel::Filter> makeRecursive(const RecursiveCase& c, int64_t maxBlock) {
    std::unique_ptr<qel::Filter> filter(c.create());
    // A single pole goes through std::to_string, which writes six decimals, so −0.9995f becomes
    // "-0.999500". Longer lists go through joined.
    const std::string a = c.a.size() == 1 ? std::to_string(c.a[0]) : joined(c.a);
    filter->init(c.label, {{"A", a}, {"B", joined(c.b)}}, elemtest::context());
    // Callers pass the longest length they will send in one block.
    filter->setMaxBlockSize(maxBlock);
    return filter;
}

// Runs x through the element's own-buffer block path in the given block lengths.
Signal runOwnBuffers(qel::Filter& filter, const Signal& x, const std::vector<size_t>& lengths) {
    Signal y;
    size_t start = 0;
    for (size_t length : lengths) {
        // One input pointer, moved to the start of this block inside x. The lengths must add up to
        // no more than x.size().
        filter.process(std::vector<const scalar*>{x.data() + start}, length);
        // The block is copied out at once, so y keeps each block's result whatever the next call
        // does to the element's buffer.
        const scalar* out = filter.getOutputs()[0];
        y.insert(y.end(), out, out + length);
        start += length;
    }
    return y;
}

std::vector<size_t> randomSplit(size_t total, unsigned seed) {
    std::mt19937 rng(seed);
    // Lengths run from 1 to 9, and a given seed splits the same way on every run. min clips the
    // last piece so the lengths sum exactly to total: with 4 left and a draw of 7, the final
    // length is 4.
    std::uniform_int_distribution<size_t> dist(1, 9);
    std::vector<size_t> lengths;
    for (size_t left = total; left > 0;) {
        const size_t n = std::min(left, dist(rng));
        lengths.push_back(n);
        left -= n;
    }
    return lengths;
}

// Parameterised over recursiveCases(); each TEST_P below runs once per filter type.
class RecursiveFilters : public ::testing::TestWithParam<RecursiveCase> {};

// Impulse and noise against the reference, bit for bit, on every processing
// path: one block, sample by sample, blocks of one, random splits.
TEST_P(RecursiveFilters, EveryPathMatchesDirectFormReference) {
    const RecursiveCase& c = GetParam();
    constexpr size_t N = 96;
    for (const Signal& x : {impulse(N), noise(N, 7)}) {
        const Signal reference = recursiveDirectForm(c.b, c.a, x);

        // Each path gets a fresh element, so no history carries over from the previous path.
        EXPECT_EQ(runOwnBuffers(*makeRecursive(c, N), x, {N}), reference) << "one block";
        // N blocks of length 1 put a block boundary between every pair of samples.
        EXPECT_EQ(runOwnBuffers(*makeRecursive(c, N), x, std::vector<size_t>(N, 1)), reference) << "blocks of one";
        for (unsigned seed : {1u, 2u, 3u}) {
            const auto lengths = randomSplit(N, seed);
            EXPECT_EQ(runOwnBuffers(*makeRecursive(c, N), x, lengths), reference) << "random split, seed " << seed;
        }
        auto perSample = makeRecursive(c, N);
        Signal y;
        // The scalar process call returns the new output sample directly.
        for (scalar v : x) y.push_back(perSample->process(v));
        EXPECT_EQ(y, reference) << "process(x)";
    }
}

// The Iterative method sums in another order (b0 x + partial sum): equal to
// rounding, and repeated tries at one sample give the same trial.
TEST_P(RecursiveFilters, IterationFollowsReferenceAndCommitsOnlyAtEnd) {
    const RecursiveCase& c = GetParam();
    constexpr size_t N = 48;
    const Signal x = noise(N, 11);
    const Signal reference = recursiveDirectForm(c.b, c.a, x);
    auto filter = makeRecursive(c, N);
    for (size_t k = 0; k < N; ++k) {
        // The wrong input, 123, is tried first at iteration 0. Since the committed samples still
        // follow the reference, that try left no history behind.
        auto in = std::make_shared<std::vector<scalar>>(1, 123.0f);
        filter->iterate(in, k, 0); // a wrong first try must leave no trace
        (*in)[0] = x[k];
        // Two tries with the right input must agree, so a try does not advance the recursion; only
        // endIteration does.
        const scalar first = filter->iterate(in, k, 1)[0];
        const scalar second = filter->iterate(in, k, 2)[0];
        EXPECT_EQ(first, second);
        // Commits sample k. The output buffer is indexed by sample number, which is why the
        // element was made with a block size of N.
        filter->endIteration(static_cast<int32_t>(k));
        // The tolerance is relative: for a reference of 2 the allowed error is 1e-5 · 3 = 3e-5.
        EXPECT_NEAR(filter->getOutputs()[0][k], reference[k], 1e-5f * (1.0f + std::fabs(reference[k])));
        EXPECT_EQ(filter->getLastIterationResults()[0], filter->getOutputs()[0][k]);
    }
    // An empty input vector is refused with std::out_of_range.
    EXPECT_THROW(filter->iterate(std::make_shared<std::vector<scalar>>(), 0, 0), std::out_of_range);
}

TEST_P(RecursiveFilters, ResetClearsHistoryButKeepsCoefficients) {
    const RecursiveCase& c = GetParam();
    // Eight noise samples fill the history that reset must clear.
    auto filter = makeRecursive(c, 8);
    for (scalar v : noise(8, 3)) filter->process(v);
    filter->reset();
    // With all history zero only b0 x remains, e.g. 0.25 · 2 = 0.5 for the BiQuad. Any old x or y
    // term left over would change the result, and the exact match also shows that b0 survived the
    // reset.
    EXPECT_EQ(filter->process(2.0f), c.b[0] * 2.0f);
}

TEST_P(RecursiveFilters, EmptyBlockOrNullBufferChangesNothing) {
    const RecursiveCase& c = GetParam();
    const Signal x = noise(16, 5);
    const Signal reference = recursiveDirectForm(c.b, c.a, x);
    auto filter = makeRecursive(c, 16);
    // 42 is a sentinel: any write by the three calls that follow would show.
    Signal out(16, 42.0f);
    filter->process(x.data(), out.data(), 0);
    filter->process(nullptr, out.data(), 4);
    filter->process(x.data(), nullptr, 4);
    // Zero length, a null input and a null output each leave the output untouched.
    EXPECT_EQ(out, Signal(16, 42.0f));
    filter->process(x.data(), out.data(), 16);
    // The full run still matches a zero-history reference, so those calls also left the history
    // unchanged.
    EXPECT_EQ(out, reference);
}

// The label becomes the test name suffix, e.g.
// Elements/RecursiveFilters.ResetClearsHistoryButKeepsCoefficients/BiQuad.
INSTANTIATE_TEST_SUITE_P(Elements, RecursiveFilters, ::testing::ValuesIn(recursiveCases()),
                         [](const auto& info) { return std::string(info.param.label); });

// A handler that asks for per-sample calls and changes b0 on every sample.
class RampingHandler : public qel::PropertiesHandler {
public:
    // bCount is the length of B the element accepts; a B of another length would be refused.
    RampingHandler(qel::Filter& target, size_t bCount, bool perSample) : filter(target), count(bCount), asks(perSample) {}
    void propertiesChanged(const qel::PropertyMap&) override {}
    void propertyChanged(const std::string&, float) override {}
    void samplingRateChanged(float) override {}
    bool calculatesPerSample() override { return asks; }
    void calculate(scalar input, scalar lastOutput) override {
        seen.push_back({input, lastOutput});
        auto b = std::make_shared<std::vector<scalar>>(count, 0.0f);
        (*b)[0] = 1.0f + 0.5f * static_cast<float>(seen.size());
        filter.propertyChanged("B", b);
    }
    // The iteration form only counts its calls, so a test can tell whether the element used it.
    void calculate(int32_t, scalar, scalar) override { ++iterationCalls; }

    qel::Filter& filter;
    size_t count;
    bool asks;
    std::vector<std::pair<scalar, scalar>> seen;
    int iterationCalls = 0;
};

TEST(RecursiveFilterHandler, PerSamplePathRecomputesBeforeEverySample) {
    struct Case {
        std::function<qel::Filter*()> create;
        std::string a, b;
        size_t bCount;
    };
    // Every b starts at 0 and a1 is 0.5, so the outputs come only from the b0 the handler sets.
    const Case cases[] = {
        {[] { return new qel::BiQuad(); }, "0.5|0", "0|0|0", 3},
        {[] { return new qel::FirstOrderIIR(); }, "0.5", "0|0", 2},
        {[] { return new qel::ThirdOrderIIR(); }, "0.5|0|0", "0|0|0|0", 4},
    };
    for (const Case& c : cases) {
        std::unique_ptr<qel::Filter> filter(c.create());
        filter->init("f", {{"A", c.a}, {"B", c.b}}, elemtest::context());
        filter->setMaxBlockSize(4);
        auto handler = std::make_shared<RampingHandler>(*filter, c.bCount, true);
        filter->setPropertiesHandler(handler);
        const Signal x = {1.0f, 1.0f, 1.0f, 1.0f};
        filter->process(std::vector<const scalar*>{x.data()}, 4);
        // y[n] = b0(n) x - 0.5 y[n-1], b0(n) = 1 + 0.5 (n + 1).
        Signal expected;
        scalar y = 0.0f;
        // Traced: 1.5, then 2.0 − 0.75 = 1.25, then 2.5 − 0.625 = 1.875, then 3.0 − 0.9375 =
        // 2.0625.
        for (int n = 0; n < 4; ++n) expected.push_back(y = (1.0f + 0.5f * static_cast<float>(n + 1)) - 0.5f * y);
        EXPECT_EQ(Signal(filter->getOutputs()[0], filter->getOutputs()[0] + 4), expected);
        ASSERT_EQ(handler->seen.size(), 4u);
        // seen[2] belongs to sample 2 and carries sample 1's output, 1.25.
        EXPECT_EQ(handler->seen[2].second, expected[1]) << "calculate receives the previous output";

        // An unconnected input (null) changes nothing, as on the block path.
        filter->process(std::vector<const scalar*>{nullptr}, 4);
        EXPECT_EQ(Signal(filter->getOutputs()[0], filter->getOutputs()[0] + 4), expected);
        // No calculate call is made for the null block either, so seen still holds four entries.
        EXPECT_EQ(handler->seen.size(), 4u);
    }
}

TEST(RecursiveFilterHandler, HandlerThatDeclinesLeavesTheBlockResult) {
    for (const RecursiveCase& c : recursiveCases()) {
        const Signal x = noise(32, 9);
        auto filter = makeRecursive(c, 32);
        // calculatesPerSample returns false here, so the block path runs with the coefficients
        // from init.
        auto handler = std::make_shared<RampingHandler>(*filter, c.b.size(), false);
        filter->setPropertiesHandler(handler);
        EXPECT_EQ(runOwnBuffers(*filter, x, {32}), recursiveDirectForm(c.b, c.a, x)) << c.label;
        // calculate was never called.
        EXPECT_TRUE(handler->seen.empty());
    }
}

TEST(RecursiveFilterHandler, OnlyTheBiquadConsultsTheHandlerWhileIterating) {
    for (const RecursiveCase& c : recursiveCases()) {
        auto filter = makeRecursive(c, 4);
        auto handler = std::make_shared<RampingHandler>(*filter, c.b.size(), true);
        filter->setPropertiesHandler(handler);
        auto in = std::make_shared<std::vector<scalar>>(1, 1.0f);
        // Two tries at sample 0. The BiQuad calls the iteration form of calculate once per try;
        // the other two types never call it.
        filter->iterate(in, 0, 0);
        filter->iterate(in, 0, 1);
        EXPECT_EQ(handler->iterationCalls, std::string(c.label) == "BiQuad" ? 2 : 0) << c.label;
    }
}

TEST(RecursiveFilterHandler, ScalarPropertiesGoToTheHandlerOrAreRefused) {
    qel::BiQuad biquad;
    // An extra Q entry is accepted at init, and no handler is set.
    biquad.init("eq", {{"A", "0|0"}, {"B", "1|0|0"}, {"Q", "0.7"}}, elemtest::context());
    // Without a handler, a scalar property change is refused with a message naming the element,
    // eq.
    EXPECT_TRUE(throwsExactly<qel::OperationNotSupportedException>(
        [&] { biquad.propertyChanged("Gain", 3.0f); }, "propertyChanged(scalar) is not supported. Filter: eq"));
}

TEST(DCBlocker, ConstantInputDecaysByThePoleAndNyquistGainIsAboveOne) {
    qel::FirstOrderIIR blocker;
    // With A = −0.9995 and B = 1, −1, the recursion is y[n] = x[n] − x[n−1] + 0.9995 y[n−1].
    blocker.init("dc", {{"A", "-0.9995"}, {"B", "1.0|-1.0"}}, elemtest::context());
    blocker.setMaxBlockSize(64);
    const Signal ones(64, 1.0f);
    blocker.process(std::vector<const scalar*>{ones.data()}, 64);
    const scalar* y = blocker.getOutputs()[0];
    // For all-ones input, y0 = 1, then y1 = 1 − 1 + 0.9995 · 1 = 0.9995, and each later sample is
    // 0.9995 times the one before.
    EXPECT_EQ(y[0], 1.0f);
    for (int n = 1; n < 64; ++n) {
        // 1e-5 absorbs float rounding over 63 steps; 0.9995^63 is about 0.969.
        EXPECT_NEAR(y[n], std::pow(0.9995, n), 1e-5) << n;
        EXPECT_LT(y[n], y[n - 1]);
    }

    // Alternating input: once the transient (0.9995^n) has died away the
    // amplitude is |H(-1)| = 2 / (1 + 0.9995).
    qel::FirstOrderIIR nyquist;
    nyquist.init("dc", {{"A", "-0.9995"}, {"B", "1.0|-1.0"}}, elemtest::context());
    nyquist.setMaxBlockSize(1);
    scalar last = 0.0f;
    // After 40000 samples the transient is 0.9995^40000, about 2e-9, far below the tolerance.
    for (int n = 0; n < 40000; ++n) last = nyquist.process(n % 2 == 0 ? 1.0f : -1.0f);
    EXPECT_NEAR(std::fabs(last), 2.0 / 1.9995, 2e-4);
    // 2 / 1.9995 is about 1.00025, so the gain exceeds 1 by roughly 2.5e-4.
    EXPECT_GT(std::fabs(last), 1.0f);
}

TEST(ThirdOrderIIR, PureDelayOfThreeAcrossBlockBoundaries) {
    for (size_t length : {1u, 2u, 3u, 7u}) {
        qel::ThirdOrderIIR delay;
        // B = 0, 0, 0, 1 with zero poles is a pure delay, y[n] = x[n − 3].
        delay.init("d", {{"A", "0|0|0"}, {"B", "0|0|0|1"}}, elemtest::context());
        Signal x(21);
        // The values run from 1 to 21, so every delayed sample is distinct and none is 0.
        for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(i + 1);
        // Whole blocks plus any remainder: length 2 gives ten 2s and one 1, and length 7 gives
        // three 7s.
        std::vector<size_t> lengths(x.size() / length, length);
        if (x.size() % length) lengths.push_back(x.size() % length);
        delay.setMaxBlockSize(static_cast<int64_t>(length));
        const Signal y = runOwnBuffers(delay, x, lengths);
        // The first three outputs come from the zero history.
        for (size_t i = 0; i < x.size(); ++i) EXPECT_EQ(y[i], i < 3 ? 0.0f : x[i - 3]) << "block " << length;
    }
}

TEST(ThirdOrderIIR, OwnBufferFormProcessesAndReturnsTheBuffer) {
    qel::ThirdOrderIIR filter;
    filter.init("t", {{"A", "0|0|0"}, {"B", "2|0|0|0"}}, elemtest::context());
    filter.setMaxBlockSize(4);
    Signal x = {1, 2, 3, 4};
    // The two-argument form writes into the element's own output buffer and returns it; b0 = 2
    // doubles each sample.
    scalar* out = filter.process(x.data(), 4);
    EXPECT_EQ(out, filter.getOutput(0));
    EXPECT_EQ(Signal(out, out + 4), (Signal{2, 4, 6, 8}));
    // Longer than the prepared buffer: refused instead of overrunning it.
    Signal longer(5, 1.0f);
    EXPECT_THROW(filter.process(longer.data(), 5), qel::QELException);
}

TEST(BiQuad, OwnBufferFormIsNotUsed) {
    qel::BiQuad biquad;
    biquad.init("b", {{"A", "0|0"}, {"B", "1|0|0"}}, elemtest::context());
    biquad.setMaxBlockSize(2);
    Signal x = {1, 2};
    // The BiQuad returns nullptr from the two-argument form instead of a buffer.
    EXPECT_EQ(biquad.process(x.data(), 2), nullptr);
    qel::FirstOrderIIR first;
    first.init("f", {{"A", "0"}, {"B", "1|0"}}, elemtest::context());
    // The FirstOrderIIR does the same, even without setMaxBlockSize.
    EXPECT_EQ(first.process(x.data(), 2), nullptr);
}

TEST(BiQuad, KnownImpulseResponsesAndPassThrough) {
    struct Case {
        const char* a;
        const char* b;
        Signal expected;
    };
    // With one pole a1 the impulse response is (−a1)^n: a1 = −0.5 halves each sample, and a1 = 0.5
    // also flips the sign.
    const Case cases[] = {
        {"-0.5|0", "1|0|0", {1.0f, 0.5f, 0.25f, 0.125f}},
        {"0.5|0", "1|0|0", {1.0f, -0.5f, 0.25f, -0.125f}},
        {"0|0", "1|0|0", {1.0f, 0.0f, 0.0f, 0.0f}},
        {"1||2", "1|0|0", {1.0f, -1.0f, -1.0f, 3.0f}}, // the empty item is dropped: a1 = 1, a2 = 2
    };
    for (const Case& c : cases) {
        qel::BiQuad biquad;
        biquad.init("b", {{"A", c.a}, {"B", c.b}}, elemtest::context());
        biquad.setMaxBlockSize(4);
        // For a1 = 1 and a2 = 2: y0 = 1, y1 = −1, y2 = −(−1) − 2 · 1 = −1, y3 = −(−1) − 2 · (−1) =
        // 3.
        EXPECT_EQ(runOwnBuffers(biquad, impulse(4), {4}), c.expected) << c.a;
    }
}

TEST(BiQuad, InitClearsStateAndVectorChangesKeepIt) {
    qel::BiQuad biquad;
    biquad.init("b", {{"A", "-0.5|0"}, {"B", "1|0|0"}}, elemtest::context());
    // The first output is 1, and it becomes the history y[n − 1].
    biquad.process(1.0f);
    biquad.propertyChanged("B", std::make_shared<std::vector<scalar>>(Signal{0, 0, 0}));
    // 0 − (−0.5) · 1 = 0.5 although every b is now 0, so the vector change kept the state.
    EXPECT_EQ(biquad.process(0.0f), 0.5f) << "the recursion carries on with the old output";
    biquad.init("b", {{"A", "-0.5|0"}, {"B", "1|0|0"}}, elemtest::context());
    EXPECT_EQ(biquad.process(0.0f), 0.0f) << "init with properties clears the state";
}

TEST(RecursiveFilterErrors, MessagesAndRejectedChangesKeepCoefficients) {
    const auto vec = [](Signal v) { return std::make_shared<std::vector<scalar>>(std::move(v)); };
    struct Case {
        std::function<qel::Filter*()> create;
        qel::PropertyMap properties;
        std::string message;
    };
    // A is checked before B: a map with only B, or with both and a bad A, fails on A. Each message
    // ends with the class and the name given to init.
    const Case initCases[] = {
        {[] { return new qel::BiQuad(); }, {{"B", "1|0|0"}}, "A is not defined. BiQuad name=x"},
        {[] { return new qel::BiQuad(); }, {{"A", "1"}, {"B", "1|0|0"}},
         "Invalid number of values for A (1). Expected 2. BiQuad name=x"},
        {[] { return new qel::BiQuad(); }, {{"A", "1|2"}}, "B is not defined. BiQuad name=x"},
        {[] { return new qel::BiQuad(); }, {{"A", "1|2"}, {"B", "1|0"}},
         "Invalid number of values for B (1|0). Expected 3. BiQuad name=x"},
        {[] { return new qel::FirstOrderIIR(); }, {{"B", "1|0"}}, "A is not defined. FirstOrderIIR name=x"},
        {[] { return new qel::FirstOrderIIR(); }, {{"A", "0.5"}}, "B is not defined. FirstOrderIIR name=x"},
        {[] { return new qel::FirstOrderIIR(); }, {{"A", "0.5"}, {"B", "1|0|0"}},
         "Invalid number of values for B (1|0|0). Expected 2. FirstOrderIIR name=x"},
        {[] { return new qel::ThirdOrderIIR(); }, {{"B", "1|0|0|0"}}, "A is not defined. ThirdOrderIIR name=x"},
        {[] { return new qel::ThirdOrderIIR(); }, {{"A", "1|2"}, {"B", "1|0|0|0"}},
         "Invalid number of values for A (1|2). Expected 3. ThirdOrderIIR name=x"},
        {[] { return new qel::ThirdOrderIIR(); }, {{"A", "1|2|3"}}, "B is not defined. ThirdOrderIIR name=x"},
        {[] { return new qel::ThirdOrderIIR(); }, {{"A", "1|2|3"}, {"B", "1|0|0"}},
         "Invalid number of values for B (1|0|0). Expected 4. ThirdOrderIIR name=x"},
    };
    // Every case uses a fresh element initialised under the name x.
    for (const Case& c : initCases) {
        std::unique_ptr<qel::Filter> filter(c.create());
        EXPECT_TRUE(throwsExactly<qel::InvalidArgumentException>(
            [&] { filter->init("x", c.properties, elemtest::context()); }, c.message));
    }

    struct Change {
        const char* label;
        std::string name;
        Signal values;
        std::string message;
    };
    // Each element gets a wrong count for A, a wrong count for B and an unknown name. Names are
    // case sensitive, so a lowercase a is unknown to the FirstOrderIIR.
    const std::pair<const RecursiveCase*, std::vector<Change>> changes[] = {
        {&recursiveCases()[0],
         {{"BiQuad", "A", {1, 2, 3}, "BiQuad: Invalid number of A values 3"},
          {"BiQuad", "B", {1}, "BiQuad: Invalid number of B values 1"},
          {"BiQuad", "Q", {1}, "BiQuad: Unknown property Q"}}},
        {&recursiveCases()[1],
         {{"FirstOrderIIR", "A", {1, 2}, "FirstOrderIIR: Invalid number of A values 2"},
          {"FirstOrderIIR", "B", {1, 2, 3}, "FirstOrderIIR: Invalid number of B values 3"},
          {"FirstOrderIIR", "a", {1}, "FirstOrderIIR: Unknown property a"}}},
        {&recursiveCases()[2],
         {{"ThirdOrderIIR", "A", {1}, "ThirdOrderIIR: Invalid number of A values 1"},
          {"ThirdOrderIIR", "B", {1, 2, 3}, "ThirdOrderIIR: Invalid number of B values 3"},
          {"ThirdOrderIIR", "C", {1}, "ThirdOrderIIR: Unknown property C"}}},
    };
    for (const auto& [element, list] : changes) {
        const Signal x = noise(8, 4);
        auto filter = makeRecursive(*element, 8);
        for (const Change& change : list)
            EXPECT_TRUE(throwsExactly<qel::InvalidArgumentException>(
                [&] { filter->propertyChanged(change.name, vec(change.values)); }, change.message));
        // The rejected changes left the coefficients from init, so the output still matches the
        // reference.
        EXPECT_EQ(runOwnBuffers(*filter, x, {8}), recursiveDirectForm(element->b, element->a, x)) << element->label;

        const std::string prefix = std::string(element->label) + ": ";
        // A block size of 0 is refused, and the message has no space before the number.
        EXPECT_TRUE(throwsExactly<qel::QELException>([&] { filter->setMaxBlockSize(0); },
                                                     prefix + "Invalid maxBlockSize0"));
        // Each of these elements has only output 0.
        EXPECT_TRUE(throwsExactly<qel::InvalidArgumentException>([&] { filter->getOutput(1); },
                                                                 prefix + "Invalid output index: 1"));
    }
}

TEST(RecursiveFilterErrors, NullCoefficientPointers) {
    const scalar a[3] = {0.5f, 0.25f, 0.125f};
    qel::BiQuad biquad;
    // Valid pointers are accepted; the temporary vector lives until the end of the call.
    biquad.setCoefficients(a, std::vector<scalar>{0, 0, 0}.data());
    // Each setter checks both pointers and names the null one in its message.
    EXPECT_TRUE(throwsExactly<qel::QELException>([&] { biquad.setCoefficients(nullptr, a); }, "BiQuad: a cannot be null"));
    EXPECT_TRUE(throwsExactly<qel::QELException>([&] { biquad.setCoefficients(a, nullptr); }, "BiQuad: b cannot be null"));
    qel::FirstOrderIIR first;
    EXPECT_TRUE(throwsExactly<qel::QELException>([&] { first.setCoefficients(nullptr, a); },
                                                 "FirstOrderIIR: a cannot be null"));
    EXPECT_TRUE(throwsExactly<qel::QELException>([&] { first.setCoefficients(a, nullptr); },
                                                 "FirstOrderIIR: b cannot be null"));
    qel::ThirdOrderIIR third;
    EXPECT_TRUE(throwsExactly<qel::QELException>([&] { third.setCoefficients(nullptr, a); },
                                                 "ThirdOrderIIR: a cannot be null"));
    EXPECT_TRUE(throwsExactly<qel::QELException>([&] { third.setCoefficients(a, nullptr); },
                                                 "ThirdOrderIIR: b cannot be null"));
}

TEST(FirstOrderIIR, AIsReadAsItsLeadingNumber) {
    qel::FirstOrderIIR filter;
    // A holds two items, but only the leading −0.5 is used and no count error is raised.
    filter.init("f", {{"A", "-0.5|7"}, {"B", "1|0"}}, elemtest::context());
    filter.setMaxBlockSize(1);
    // The impulse gives 1, 0.5, 0.25, since a1 = −0.5 halves each sample.
    EXPECT_EQ(runOwnBuffers(filter, impulse(3), {1, 1, 1}), (Signal{1.0f, 0.5f, 0.25f}));
}

} // namespace
