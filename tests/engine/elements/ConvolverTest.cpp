/*
 * Tests a convolver element that splits its impulse response into partitions and convolves through
 * a real transform, by checking its output against a plain direct convolution done in double. The
 * helpers build seeded noise and decaying responses, create a Convolver from MaxIRSize and an
 * optional max block size, install responses through propertyChanged("ImpulseResponse"), and read
 * getOutput(0) after every process call. Input arrives in fixed, cycled or random block sizes, and
 * the response or block size can change between blocks. Further tests cover partition geometry,
 * reset, error messages, allocation-free steady state through runsInRealTime, and exact agreement
 * of RealTransform::multiplyAdd across instruction-set levels.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/core/ElementMeta.h"
#include "engine/core/InvalidArgumentException.h"
#include "engine/core/OperationNotSupportedException.h"
#include "engine/core/QELException.h"
#include "engine/elements/BuiltInElementTypes.h"
#include "engine/elements/Convolver.h"
#include "engine/elements/RealTransform.h"
#include "tests/engine/elements/ElementTestSupport.h"
#include "tests/support/RealTimeGuard.h"

namespace {

using elemtest::context;
using elemtest::throwsExactly;
using qel::Convolver;
using qel::scalar;

// Values are uniform in [-scale, scale) and come from a fixed seed, so a given (n, seed) always
// gives the same sequence and every failure can be reproduced.
std::vector<float> convolverNoise(size_t n, uint32_t seed, float scale = 1.0f) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> values(n);
    for (float& v : values) v = scale * uniform(generator);
    return values;
}

// A response that decays like a room's, so long ones stay realistic.
std::vector<float> decayingResponse(size_t n, uint32_t seed) {
    std::vector<float> h = convolverNoise(n, seed);
    // The envelope is e^(-3i/n), so the last tap is scaled by about e^-3 ≈ 0.05 whatever the
    // length, and tap 0 keeps its full value. For n = 1 the only tap is left unchanged.
    for (size_t i = 0; i < n; ++i) h[i] *= std::exp(-3.0f * static_cast<float>(i) / static_cast<float>(n));
    return h;
}

// y[k] = sum_j h[j] x[k - j] over the whole input, in double.
double direct(const std::vector<float>& h, const std::vector<float>& x, size_t k) {
    double sum = 0.0;
    // Capping j at k treats samples before the start as zero, so the reference begins from silence
    // just as a fresh convolver does. For example, with k = 1 and a 3-tap h, only h[0]x[1] +
    // h[1]x[0] are summed.
    const size_t last = std::min(k, h.size() - 1);
    for (size_t j = 0; j <= last; ++j) sum += static_cast<double>(h[j]) * static_cast<double>(x[k - j]);
    return sum;
}

// A maxBlockSize of 0 or less skips setMaxBlockSize, which lets a test supply the block size later
// and after the response.
std::unique_ptr<Convolver> convolver(int maxIRSize, int64_t maxBlockSize) {
    auto c = std::make_unique<Convolver>();
    c->init("conv", {{"MaxIRSize", std::to_string(maxIRSize)}}, context());
    if (maxBlockSize > 0) c->setMaxBlockSize(maxBlockSize);
    return c;
}

void install(Convolver& c, const std::vector<float>& h) {
    // The response is passed as a shared vector of scalar built from h. This is the same path a
    // control uses at run time.
    c.propertyChanged("ImpulseResponse", std::make_shared<std::vector<scalar>>(h));
}

// Runs x through c in blocks of the given sizes (cycled) and collects the output.
std::vector<float> runConvolver(Convolver& c, const std::vector<float>& x, const std::vector<uint64_t>& sizes) {
    std::vector<float> y;
    size_t done = 0;
    // Sizes are used in turn through i % sizes.size(), and the last block is cut to what remains.
    // For example, 1000 samples with {128, 50} run five 128+50 pairs (890 samples) and then a
    // block of 110.
    for (size_t i = 0; done < x.size(); ++i) {
        const uint64_t n = std::min<uint64_t>(sizes[i % sizes.size()], x.size() - done);
        c.process({x.data() + done}, n);
        // Only the first n samples are copied from the output buffer, which is read again after
        // each block because every process call overwrites it.
        const scalar* out = c.getOutput(0);
        y.insert(y.end(), out, out + n);
        done += n;
    }
    return y;
}

// In each row, m is the max block size, l the response length, p the expected partition size
// max(m, 64), and k the partition count ceil(l / p). For example, {63, 200}: p = 64 and 200/64 =
// 3.125, so k = 4. The transform size is always 2p.
TEST(ConvolverTest, PartitionsAreTheBlockSizeAtLeast64AndCoverTheResponse) {
    const struct {
        uint64_t m, l, p, k;
    } cases[] = {
        {480, 11, 480, 1},      {512, 1000, 512, 2}, {512, 1024, 512, 2},   {512, 1025, 512, 3},
        {1, 1, 64, 1},          {63, 200, 64, 4},    {100, 48000, 100, 480}, {64, 240000, 64, 3750},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Convolver::partitionSizeFor(c.m), c.p) << c.m;
        auto conv = convolver(static_cast<int>(c.l), static_cast<int64_t>(c.m));
        install(*conv, std::vector<float>(c.l, 0.5f));
        EXPECT_EQ(conv->getPartitionSize(), c.p) << c.m << " " << c.l;
        EXPECT_EQ(conv->getTransformSize(), 2 * c.p) << c.m << " " << c.l;
        EXPECT_EQ(conv->getPartitionCount(), c.k) << c.m << " " << c.l;
    }
}

TEST(ConvolverTest, MatchesADirectConvolutionForEveryResponseAndBlockSize) {
    const size_t responseLengths[] = {1, 63, 64, 1000, 48000};
    const uint64_t blockSizes[] = {1, 64, 500, 4096};
    for (size_t l : responseLengths) {
        const std::vector<float> h = decayingResponse(l, 7 + static_cast<uint32_t>(l));
        double sumAbs = 0.0;
        for (float v : h) sumAbs += std::fabs(v);
        for (uint64_t m : blockSizes) {
            SCOPED_TRACE("L=" + std::to_string(l) + " M=" + std::to_string(m));
            auto c = convolver(static_cast<int>(l), static_cast<int64_t>(m));
            install(*c, h);
            const size_t n = c->getTransformSize();
            // A partition at least as large as the block size means any single block fits inside
            // one partition.
            ASSERT_GE(c->getPartitionSize(), m);
            // Full blocks, a third of one and single samples, over more than one transform's worth.
            const std::vector<float> x = convolverNoise(3 * m + 200, 99);
            // The sizes run as full block, a third of a block (at least 1), full block, one
            // sample. This puts frame boundaries out of step with partition boundaries.
            const std::vector<float> y = runConvolver(*c, x, {m, std::max<uint64_t>(1, m / 3), m, 1});
            // The error bound is sum|h| times log2 of the transform size times four float epsilons
            // (2^-24). For example, with n = 128 it is sumAbs · 7 · 4 · 2^-24.
            const double tolerance = sumAbs * 1.0 * std::log2(static_cast<double>(n)) * 4.0 * 0x1p-24;
            double worst = 0.0;
            // Every sample is compared, including the early ones where the response only partly
            // overlaps the input.
            for (size_t k = 0; k < x.size(); ++k) worst = std::max(worst, std::fabs(y[k] - direct(h, x, k)));
            EXPECT_LE(worst, tolerance);
        }
    }
}

// Block sizes as hosts give them: anything from 1 to the maximum, frames and
// blocks out of step. Responses change between blocks (the longest first, so
// the history covers every later one) and each acts on the whole input.
TEST(ConvolverTest, RandomBlockSplitsAndResponseChangesMatchADirectConvolution) {
    const uint64_t blockSizes[] = {1, 64, 100, 256, 1024};
    const size_t responseLengths[] = {1, 50, 3000, 20000};
    for (size_t l : responseLengths) {
        // The middle response is a third as long (at least 1 tap). Installing it shrinks the
        // response, and the last install grows it back to l.
        const std::vector<std::vector<float>> responses{
            decayingResponse(l, 21), decayingResponse(std::max<size_t>(1, l / 3), 22), decayingResponse(l, 23)};
        double sumAbs = 0.0;
        for (const auto& h : responses) {
            double sum = 0.0;
            for (float v : h) sum += std::fabs(v);
            // The tolerance uses the largest absolute tap sum of the three responses, so a single
            // bound covers every segment.
            sumAbs = std::max(sumAbs, sum);
        }
        // The input holds at least 4000 samples, or 3l for long responses, so each segment lasts
        // longer than the response.
        const std::vector<float> x = convolverNoise(std::max<size_t>(3 * l, 4000), 24);
        // Response r acts from sample r * size / 3 on, whatever the blocks:
        // one reference serves every block size.
        const auto changeAt = [&](size_t r) { return r * x.size() / responses.size(); };
        std::vector<double> expected(x.size());
        for (size_t r = 0; r < responses.size(); ++r)
            for (size_t k = changeAt(r); k < changeAt(r + 1); ++k) expected[k] = direct(responses[r], x, k);
        for (uint64_t m : blockSizes) {
            SCOPED_TRACE("M=" + std::to_string(m) + " L=" + std::to_string(l));
            auto c = convolver(static_cast<int>(l), static_cast<int64_t>(m));
            std::mt19937 generator(25 + static_cast<uint32_t>(m));
            // Block lengths are drawn from 1..m with a seed derived from m, so each block size
            // gets its own repeatable split.
            std::uniform_int_distribution<uint64_t> size(1, m);
            // The bound grows with log2(2(p + 64)). For example, m = 1 gives p = 64 and log2(256)
            // = 8.
            const double tolerance = sumAbs * std::log2(2.0 * static_cast<double>(c->getPartitionSize() + 64)) * 4.0 *
                                     0x1p-24;
            size_t done = 0;
            double worst = 0.0;
            for (size_t r = 0; r < responses.size(); ++r) {
                // A response is installed only at a segment boundary, and the inner loop clips
                // each last block to that boundary. This makes the change land on exactly the
                // sample the reference expects.
                install(*c, responses[r]);
                while (done < changeAt(r + 1)) {
                    const uint64_t n = std::min<uint64_t>(size(generator), changeAt(r + 1) - done);
                    c->process({x.data() + done}, n);
                    for (uint64_t i = 0; i < n; ++i)
                        worst = std::max(worst, std::fabs(c->getOutput(0)[i] - expected[done + i]));
                    done += n;
                }
            }
            EXPECT_LE(worst, tolerance);
        }
    }
}

// A larger block size means larger partitions: the delay line is rebuilt from
// the recent input, so the output goes on as if nothing happened.
TEST(ConvolverTest, AGrowingBlockSizeKeepsTheInputHistory) {
    const std::vector<float> h = decayingResponse(300, 26);
    const std::vector<float> x = convolverNoise(3000, 27);
    auto c = convolver(1000, 64);
    install(*c, h);
    // The first 1000 samples run with partitions of 64, in blocks of 64 and 17.
    std::vector<float> y = runConvolver(*c, std::vector<float>(x.begin(), x.begin() + 1000), {64, 17});
    // Raising the max block size rebuilds the partitions at 512 while the convolver holds live
    // history.
    c->setMaxBlockSize(512);
    EXPECT_EQ(c->getPartitionSize(), 512u);
    const std::vector<float> rest = runConvolver(*c, std::vector<float>(x.begin() + 1000, x.end()), {512, 300, 1});
    y.insert(y.end(), rest.begin(), rest.end());
    // All 3000 samples are checked against one direct convolution, so any history lost in the
    // rebuild would show up right after sample 1000.
    for (size_t k = 0; k < x.size(); ++k) ASSERT_NEAR(y[k], direct(h, x, k), 2e-5) << k;
}

// The three cases are identity, a two-sample delay (zeros for k < 2) and half gain. Each has at
// most 3 taps, well under MaxIRSize 16.
TEST(ConvolverTest, SimpleResponsesPassDelayAndScale) {
    const std::vector<float> x = convolverNoise(300, 3);
    const struct {
        std::vector<float> h;
        std::function<float(size_t)> expected;
    } cases[] = {
        {{1.0f}, [&](size_t k) { return x[k]; }},
        {{0.0f, 0.0f, 1.0f}, [&](size_t k) { return k < 2 ? 0.0f : x[k - 2]; }},
        {{0.5f}, [&](size_t k) { return 0.5f * x[k]; }},
    };
    for (const auto& testCase : cases) {
        auto c = convolver(16, 100);
        install(*c, testCase.h);
        const std::vector<float> y = runConvolver(*c, x, {100, 37});
        for (size_t k = 0; k < x.size(); ++k) EXPECT_NEAR(y[k], testCase.expected(k), 1e-6f) << k;
    }
}

// One instance gets its block size after the response and the other before it. EXPECT_EQ on the
// outputs requires the two orders to give bit-identical results, not just close ones.
TEST(ConvolverTest, ResponseAndBlockSizeMayComeInEitherOrder) {
    const std::vector<float> h = decayingResponse(200, 5);
    const std::vector<float> x = convolverNoise(1000, 6);
    auto first = convolver(1000, 0);
    install(*first, h);
    first->setMaxBlockSize(128);
    auto second = convolver(1000, 128);
    install(*second, h);
    EXPECT_EQ(runConvolver(*first, x, {128, 50}), runConvolver(*second, x, {128, 50}));
}

TEST(ConvolverTest, UsesOnlyMaxIRSizeSamplesAndStaysAlignedWhenTheResponseShrinks) {
    const std::vector<float> x = convolverNoise(2000, 8);
    const std::vector<float> longH = decayingResponse(3000, 9);
    // MaxIRSize 1000 with a 3000-tap response: only the first 1000 taps are kept, which is what
    // getImpulseResponseLength reports.
    auto c = convolver(1000, 256);
    install(*c, longH);
    EXPECT_EQ(c->getImpulseResponseLength(), 1000u);
    const std::vector<float> cut(longH.begin(), longH.begin() + 1000);
    // The 1024 samples are exactly four blocks of 256.
    std::vector<float> y = runConvolver(*c, std::vector<float>(x.begin(), x.begin() + 1024), {256});
    for (size_t k = 0; k < 1024; ++k) ASSERT_NEAR(y[k], direct(cut, x, k), 2e-5) << k;

    // A short response: fewer partitions in the larger delay line, same input history.
    const uint64_t largeK = c->getPartitionCount();
    const std::vector<float> shortH{0.0f, 0.25f, -0.5f};
    install(*c, shortH);
    EXPECT_LT(c->getPartitionCount(), largeK);
    y = runConvolver(*c, std::vector<float>(x.begin() + 1024, x.end()), {256, 100});
    // Output indices are offset by 1024 into x, so the short response must see the samples that
    // arrived before it was installed.
    for (size_t k = 0; k < y.size(); ++k) ASSERT_NEAR(y[k], direct(shortH, x, 1024 + k), 1e-6) << k;
}

TEST(ConvolverTest, AResponseSwappedBetweenBlocksActsOnTheSameHistory) {
    const std::vector<float> x = convolverNoise(1024, 10);
    const std::vector<float> h1 = decayingResponse(100, 11);
    const std::vector<float> h2 = decayingResponse(700, 12); // larger: new arrays and history
    auto c = convolver(1000, 128);
    install(*c, h1);
    // The pointer is taken before the larger response is installed so it can be compared
    // afterwards.
    const scalar* output = c->getOutput(0);
    std::vector<float> y = runConvolver(*c, std::vector<float>(x.begin(), x.begin() + 512), {128});
    for (size_t k = 0; k < 512; ++k) ASSERT_NEAR(y[k], direct(h1, x, k), 1e-5) << k;
    // The history held the last samples for the short response; the longer one sees nothing older.
    const size_t kept = c->getHistorySize();
    ASSERT_LT(kept, 512u);
    std::vector<float> seen = x;
    // Samples older than the kept history are zeroed in the reference. For example, if 200 were
    // kept, x[0..311] would count as silence for h2.
    std::fill(seen.begin(), seen.begin() + static_cast<std::ptrdiff_t>(512 - kept), 0.0f);
    install(*c, h2);
    EXPECT_GT(c->getHistorySize(), kept);
    EXPECT_EQ(c->getOutput(0), output) << "a graph may hold the output pointer";
    y = runConvolver(*c, std::vector<float>(x.begin() + 512, x.end()), {128});
    for (size_t k = 0; k < 512; ++k) ASSERT_NEAR(y[k], direct(h2, seen, 512 + k), 2e-5) << k;
}

// Pass 0 clears state with reset() and pass 1 through samplingRateChanged. In both, earlier noise
// must not leak into the next block.
TEST(ConvolverTest, ResetAndRateChangesForgetTheInput) {
    const std::vector<float> h = decayingResponse(50, 13);
    const std::vector<float> x = convolverNoise(256, 14);
    for (int viaRate = 0; viaRate < 2; ++viaRate) {
        auto c = convolver(64, 128);
        install(*c, h);
        // 128 samples of other noise fill the history, then the clear must make y match a
        // convolution of x alone.
        runConvolver(*c, convolverNoise(128, 15), {128});
        if (viaRate == 1)
            c->samplingRateChanged(48000.0f);
        else
            c->reset();
        const std::vector<float> y = runConvolver(*c, x, {128});
        for (size_t k = 0; k < x.size(); ++k) ASSERT_NEAR(y[k], direct(h, x, k), 1e-5) << k;
    }
}

TEST(ConvolverTest, BeforeAResponseBlocksAreSilent) {
    auto c = convolver(64, 32);
    const std::vector<float> x(32, 1.0f);
    // The buffer is prefilled with 7 so that all zeros proves every sample was written.
    std::vector<float> out(32, 7.0f);
    c->process(std::vector<const scalar*>{x.data()}, std::vector<scalar*>{out.data()}, 32);
    EXPECT_EQ(out, std::vector<float>(32, 0.0f));
    // An unconnected input is silence too.
    install(*c, {1.0f, 1.0f});
    // A null input pointer takes the place of an unconnected input.
    c->process(std::vector<const scalar*>{nullptr}, 32);
    EXPECT_EQ(std::vector<float>(c->getOutput(0), c->getOutput(0) + 32), std::vector<float>(32, 0.0f));
}

TEST(ConvolverTest, AFailedBuildKeepsTheResponseAndBlockSizeInForce) {
    const std::vector<float> h{0.0f, 1.0f};
    auto c = convolver(16, 64);
    install(*c, h);
    const scalar* output = c->getOutput(0);
    // A max block size of 2^40 makes the rebuild throw. The max block size, the output pointer and
    // the {0, 1} response must all stay as before.
    EXPECT_THROW(c->setMaxBlockSize(int64_t{1} << 40), qel::QELException);
    EXPECT_EQ(c->getMaxBlockSize(), 64);
    EXPECT_EQ(c->getOutput(0), output);
    const std::vector<float> x = convolverNoise(64, 16);
    const std::vector<float> y = runConvolver(*c, x, {64});
    // The response {0, 1} delays by one sample, so y[k] = x[k-1]. k starts at 1 because y[0] has
    // no earlier input.
    for (size_t k = 1; k < 64; ++k) EXPECT_NEAR(y[k], x[k - 1], 1e-6f);
}

TEST(ConvolverTest, RefusalsCarryTheirMessages) {
    using qel::InvalidArgumentException;
    using qel::OperationNotSupportedException;
    using qel::QELException;
    // Each refusal is matched on both its exact exception type and its full message text.
    EXPECT_TRUE(throwsExactly<QELException>([] { Convolver().init("c", {}, context()); },
                                            "MaxIRSize is not defined. Convolver name=c"));
    EXPECT_TRUE(throwsExactly<InvalidArgumentException>(
        [] { Convolver().init("c", {{"MaxIRSize", "-3"}}, context()); },
        "MaxIRSize must be greater than or equal to 0. Convolver name=c MaxIRSize=-3"));
    EXPECT_TRUE(throwsExactly<InvalidArgumentException>([] { Convolver().init("c", {{"MaxIRSize", "0"}}, context()); },
                                                        "MaxIRSize must be greater than 0. Convolver name=c MaxIRSize=0"));

    auto c = convolver(16, 64);
    EXPECT_TRUE(throwsExactly<InvalidArgumentException>(
        [&] { c->propertyChanged("ImpulseResponse", std::make_shared<std::vector<scalar>>()); },
        "Convolver: Invalid impulse response. IR is empty."));
    EXPECT_TRUE(throwsExactly<InvalidArgumentException>(
        [&] { c->propertyChanged("Taps", std::make_shared<std::vector<scalar>>(3, 1.0f)); },
        "Convolver: Invalid property. Name=Taps"));
    EXPECT_TRUE(throwsExactly<InvalidArgumentException>([&] { c->getOutput(1); }, "Convolver: Invalid output index: 1"));
    EXPECT_TRUE(throwsExactly<QELException>([&] { c->setMaxBlockSize(0); }, "Convolver: Invalid maxBlockSize0"));
    EXPECT_TRUE(throwsExactly<QELException>([&] { c->setMaxBlockSize(-5); }, "Convolver: Invalid maxBlockSize-5"));
    EXPECT_TRUE(throwsExactly<OperationNotSupportedException>([&] { c->iterate(nullptr, 0, 0); },
                                                              "Convolver: Iteration is not supported."));
    EXPECT_TRUE(throwsExactly<OperationNotSupportedException>(
        [&] { c->getLastIterationResults(); }, "Convolver: getLastIterationResults is not supported."));
    EXPECT_TRUE(throwsExactly<OperationNotSupportedException>([&] { c->endIteration(0); },
                                                              "Convolver: endIteration is not supported."));
    scalar sample = 0.0f;
    // The single-sample and pointer-and-count process forms are refused with an empty message.
    EXPECT_TRUE(throwsExactly<OperationNotSupportedException>([&] { c->process(sample); }, ""));
    EXPECT_TRUE(throwsExactly<OperationNotSupportedException>([&] { c->process(&sample, &sample, 1); }, ""));
    EXPECT_TRUE(throwsExactly<OperationNotSupportedException>([&] { c->process(&sample, 1); }, ""));
}

// Blocks of every size up to the maximum, through both process forms, and
// after a longer response grew the arrays: no allocation, throw or lock wait.
TEST(ConvolverTest, SteadyStateBlocksRunInRealTime) {
    // MaxIRSize 5000 lets the 4000-tap install at the end of each round grow the arrays. The
    // second round then runs on those grown arrays.
    auto c = convolver(5000, 512);
    install(*c, decayingResponse(200, 17));
    const std::vector<float> x = convolverNoise(512, 18);
    std::vector<float> out(512);
    const std::vector<const scalar*> inputs{x.data()};
    const std::vector<scalar*> outputs{out.data()};
    for (int round = 0; round < 2; ++round) {
        // The sizes cover a full block, one sample, a size unrelated to the partition, and exactly
        // one minimum partition.
        for (uint64_t n : {512u, 1u, 100u, 64u}) EXPECT_TRUE(runsInRealTime([&] { c->process(inputs, n); })) << n;
        EXPECT_TRUE(runsInRealTime([&] { c->process(inputs, outputs, 512); }));
        EXPECT_TRUE(runsInRealTime([&] { c->reset(); }));
        install(*c, decayingResponse(4000, 19));
    }
}

// A control may change the response between blocks on the audio thread: one
// that fits the delay line is transformed in place, and its copy reuses the
// array of the response before the last.
TEST(ConvolverTest, InstallingAResponseThatFitsRunsInRealTime) {
    auto c = convolver(5000, 256);
    // Two large installs come first, so arrays for up to 5000 taps and the array of the earlier
    // response already exist before the timed installs.
    install(*c, decayingResponse(5000, 28));
    install(*c, decayingResponse(4000, 29));
    const std::vector<float> x = convolverNoise(256, 30);
    const std::vector<const scalar*> inputs{x.data()};
    for (size_t length : {3000u, 5000u, 1u, 4999u}) {
        // h is built outside the timed lambda, so its allocation is not counted against
        // propertyChanged.
        auto h = std::make_shared<std::vector<scalar>>(decayingResponse(length, 31));
        EXPECT_TRUE(runsInRealTime([&] { c->propertyChanged("ImpulseResponse", h); })) << length;
        for (uint64_t n : {256u, 7u, 200u}) EXPECT_TRUE(runsInRealTime([&] { c->process(inputs, n); })) << n;
    }
}

// Every form of the spectral product the machine runs gives the bin formula
// worked here, bit for bit, over whole vectors and the bins after them, into
// another array and accumulating in place.
TEST(ConvolverTest, EveryFormOfTheSpectralProductGivesTheBinFormulaBitForBit) {
    using qel::InstructionSet;
    for (InstructionSet::Level form : {InstructionSet::Plain, InstructionSet::Avx2, InstructionSet::Avx512}) {
        // Levels above what the machine supports are skipped. This relies on Plain, Avx2 and
        // Avx512 comparing in that order.
        if (form > InstructionSet::supported()) continue;
        // The bin counts fall below, on and just past multiples of 4 and 8, together with longer
        // runs that end in a tail.
        for (uint64_t bins : {1u, 3u, 4u, 7u, 8u, 9u, 33u, 65u}) {
            SCOPED_TRACE("form " + std::to_string(static_cast<int>(form)) + " bins " + std::to_string(bins));
            // Each array holds bins interleaved real/imaginary pairs. The base is scaled by 4 so
            // the accumulated term is not tiny next to the product.
            const std::vector<float> a = convolverNoise(2 * bins, 40), b = convolverNoise(2 * bins, 41),
                                     base = convolverNoise(2 * bins, 42, 4.0f);
            std::vector<float> expected(2 * bins);
            for (uint64_t k = 0; k < bins; ++k) {
                const float ar = a[2 * k], ai = a[2 * k + 1], br = b[2 * k], bi = b[2 * k + 1];
                // The four products are formed separately and combined in this order. Since
                // EXPECT_EQ compares floats exactly, any form that fuses or reorders these
                // operations fails.
                const float arbr = ar * br, aibi = ai * bi, aibr = ai * br, arbi = ar * bi;
                expected[2 * k] = base[2 * k] + (arbr - aibi);
                expected[2 * k + 1] = base[2 * k + 1] + (aibr + arbi);
            }
            // Prefilling with 9 makes any bin left unwritten show up.
            std::vector<float> out(2 * bins, 9.0f);
            qel::RealTransform::multiplyAdd(form, a.data(), b.data(), base.data(), out.data(), bins);
            EXPECT_EQ(out, expected);
            std::vector<float> sum = base;
            // Passing the same array as base and destination checks accumulation in place.
            qel::RealTransform::multiplyAdd(form, a.data(), b.data(), sum.data(), sum.data(), bins);
            EXPECT_EQ(sum, expected);
        }
    }
}

TEST(ConvolverTest, IsABuiltInElementType) {
    // The creator registered under "Convolver" must yield a Convolver whose meta data puts input
    // "in" at index 0.
    std::unique_ptr<qel::Filter> created(qel::builtInElementCreators().at("Convolver")());
    EXPECT_NE(dynamic_cast<Convolver*>(created.get()), nullptr);
    EXPECT_EQ(created->getMeta()->getInputIndex("in"), 0);
}

} // namespace
