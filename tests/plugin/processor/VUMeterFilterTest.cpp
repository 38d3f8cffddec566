/*
 * Checks VUMeterFilter as a block kernel. The fixture builds a meter with a -18 dB reference at 48
 * kHz and 480-sample blocks, feeds it silence, sines and broken input, and reads the single value
 * the meter writes to the first output sample. Other tests compare a meter after reset, or beside
 * a twin, against a meter run alone. Any state it keeps between blocks then shows up as a
 * mismatch. The last test checks which calls it refuses and with which exception.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "engine/core/InvalidArgumentException.h"
#include "engine/core/OperationNotSupportedException.h"
#include "engine/elements/LookupTableFilter.h"
#include "plugin/processor/VUMeterFilter.h"
#include "tests/engine/elements/ElementTestSupport.h"

namespace {

using Inputs = std::vector<const float*>;
using Outputs = std::vector<float*>;

// A product meter ("ZerodB" -18) at 48 kHz with 480-sample blocks.
class VUMeterFilterTest : public ::testing::Test {
protected:
    // A ZerodB of -18 gives a reference of 10^(-18/20). The output buffer is prefilled with -7 as
    // a marker, so a test can tell which samples process left untouched.
    void SetUp() override {
        meter.init("VU", {{"Gain", "1.0"}, {"ZerodB", "-18"}}, nullptr);
        meter.setMaxBlockSize(BlockSize);
        meter.samplingRateChanged(48000.0f);
        out.assign(BlockSize, -7.0f);
    }

    // Processes one block from a single input and returns out[0], the only sample the meter
    // writes. Blocks longer than BlockSize throw, as RefusesWhatItCannotDo shows.
    float run(const std::vector<float>& block) {
        meter.process(Inputs{block.data()}, Outputs{out.data()}, block.size());
        return out[0];
    }

    // Time runs on from block to block: sample k of block b sits at b*480+k. Consecutive blocks
    // therefore join into one continuous sine. At 48 kHz each 480-sample block lasts 10 ms.
    static std::vector<float> sineBlock(double amplitude, double hz, int blockIndex, size_t n = BlockSize) {
        std::vector<float> block(n);
        for (size_t k = 0; k < n; ++k) {
            const double t = static_cast<double>(blockIndex * BlockSize + k) / 48000.0;
            block[k] = static_cast<float>(amplitude * std::sin(2.0 * M_PI * hz * t));
        }
        return block;
    }

    static constexpr size_t BlockSize = 480;
    VUMeterFilter meter;
    std::vector<float> out;
};

// -18 dB gives 10^(-0.9), about 0.126, and the coefficient is 11.1 over the rate, 11.1/48000 ≈
// 0.000231. Without ZerodB the reference stays at 1.
TEST_F(VUMeterFilterTest, ReadsItsReferenceAndRate) {
    EXPECT_FLOAT_EQ(meter.getZeroDbReference(), ::powf(10.0f, -0.9f));
    EXPECT_FLOAT_EQ(meter.getCoefficient(), 11.1f / 48000.0f);
    EXPECT_FLOAT_EQ(meter.getMeterScale(), 2.3565f);
    VUMeterFilter plain;
    plain.init("VU", {{"Gain", "1.0"}}, nullptr);
    EXPECT_EQ(plain.getZeroDbReference(), 1.0f);
}

TEST_F(VUMeterFilterTest, SilenceReadsZeroAndOnlyTheFirstSampleIsWritten) {
    const std::vector<float> silence(BlockSize, 0.0f);
    for (int b = 0; b < 50; ++b) EXPECT_EQ(run(silence), 0.0f);
    // After 50 blocks, samples 1 to 479 still hold the -7 marker, so only out[0] is ever written.
    for (size_t k = 1; k < BlockSize; ++k) ASSERT_EQ(out[k], -7.0f);
}

TEST_F(VUMeterFilterTest, SineAtTheReferenceSettlesWhereTheEnvelopeTheorySaysIn30Blocks) {
    // A is the -18 dB reference itself and cancels in the expected value. That value works out to
    // (4/(3π)·2.3565 − 0.0539)·0.7122507 ≈ (1.0001 − 0.0539)·0.7122507 ≈ 0.674, hence the second
    // check against 0.673.
    const double A = std::pow(10.0, -0.9);
    // Steady state: the envelope follows two thirds of the mean rectified
    // value, 2/3 * 2A/pi; the meter maps it through its scale and offset.
    const double expected = (4.0 * A / (3.0 * M_PI) * 2.3565 / A - 0.0539) * 0.7122507;
    std::vector<float> values;
    for (int b = 0; b < 120; ++b) values.push_back(run(sineBlock(A, 1000.0, b)));
    const float settled = values.back();
    EXPECT_NEAR(settled, expected, 0.005);
    EXPECT_NEAR(settled, 0.673, 0.005);
    // At 10 ms per block, values[15] is the reading after 160 ms and values[40] after 410 ms. The
    // first must still be below 97 % of the settled value, the second within 1 % of it.
    EXPECT_LT(values[15], 0.97f * settled) << "still rising after a sixth of a second";
    EXPECT_GT(values[40], 0.99f * settled) << "settled within about 0.3 s";
}

TEST_F(VUMeterFilterTest, ResetBringsTheNeedleBackToRest) {
    const double A = std::pow(10.0, -0.9);
    std::vector<float> fresh;
    for (int b = 0; b < 20; ++b) fresh.push_back(run(sineBlock(A, 1000.0, b)));
    ASSERT_GT(fresh.back(), 0.5f);
    meter.reset();
    EXPECT_EQ(meter.getDetector(), 0.0f);
    EXPECT_EQ(meter.getEnvelope(), 0.0f);
    // After reset the same 20 blocks must give bit-identical readings. So reset has to clear every
    // state that reaches the output, not only the detector and envelope checked above.
    for (int b = 0; b < 20; ++b) EXPECT_EQ(run(sineBlock(A, 1000.0, b)), fresh[static_cast<size_t>(b)]) << b;
}

TEST_F(VUMeterFilterTest, LoudInputPinsTheMeterAndShortBlocksOnlyAgeTheEnvelope) {
    float v = 0.0f;
    // An amplitude of 10 is far above the 0.126 reference, and after 40 blocks the reading must be
    // exactly 1.0, the top of the scale.
    for (int b = 0; b < 40; ++b) v = run(sineBlock(10.0, 1000.0, b));
    EXPECT_EQ(v, 1.0f);

    VUMeterFilter fresh;
    fresh.init("VU", {{"Gain", "1.0"}}, nullptr);
    fresh.setMaxBlockSize(8);
    fresh.samplingRateChanged(48000.0f);
    std::vector<float> o(8, 5.0f);
    // Three samples make no complete group of four, so the block leaves the output and the
    // detector at 0. Only the envelope moves, to 1e-10.
    const std::vector<float> three{1.0f, 1.0f, 1.0f};
    fresh.process(Inputs{three.data()}, Outputs{o.data()}, 3);
    EXPECT_EQ(o[0], 0.0f);
    EXPECT_EQ(fresh.getDetector(), 0.0f);
    EXPECT_EQ(fresh.getEnvelope(), 1e-10f);
}

TEST_F(VUMeterFilterTest, TheSamplesAfterTheLastGroupOfFourAreIgnored) {
    VUMeterFilter a, b;
    for (VUMeterFilter* m : {&a, &b}) {
        m->init("VU", {{"Gain", "1.0"}}, nullptr);
        m->setMaxBlockSize(481);
        m->samplingRateChanged(48000.0f);
    }
    // 481 samples are 120 groups of four plus one. Setting that last sample to 100 must change
    // nothing, so a's 480-sample run and b's 481-sample run end alike.
    std::vector<float> block = sineBlock(0.3, 1000.0, 0, 481);
    std::vector<float> oa(481), ob(481);
    a.process(Inputs{block.data()}, Outputs{oa.data()}, 480);
    block[480] = 100.0f;
    b.process(Inputs{block.data()}, Outputs{ob.data()}, 481);
    EXPECT_EQ(oa[0], ob[0]);
    EXPECT_EQ(a.getEnvelope(), b.getEnvelope());
}

TEST_F(VUMeterFilterTest, StatesThatBlewUpAreBroughtBack) {
    // An infinite input drives the states to NaN; the next blocks recover.
    std::vector<float> bad(BlockSize, INFINITY);
    // The -∞ among the +∞ samples lets the states reach NaN (∞ − ∞), and the meter must not keep a
    // NaN past this very block.
    bad[1] = -INFINITY;
    run(bad);
    EXPECT_FALSE(std::isnan(meter.getDetector()));
    EXPECT_FALSE(std::isnan(meter.getEnvelope()));
    const std::vector<float> silence(BlockSize, 0.0f);
    float v = 1.0f;
    // 400 silent blocks are four seconds at 10 ms each. By then the reading must be exactly 0 and
    // the envelope within ±20.
    for (int b = 0; b < 400; ++b) v = run(silence);
    EXPECT_EQ(v, 0.0f);
    EXPECT_LE(std::fabs(meter.getEnvelope()), 20.0f);
}

// A left and a right meter run side by side must each read what it reads
// alone: other rates, other signals, a block that blows the states up, short
// blocks and blocks with samples after the last group of four.
TEST(VUMeterFilterTwins, EachMeterOfAPairReadsWhatItReadsAlone) {
    struct Meter {
        VUMeterFilter filter;
        explicit Meter(float rate) {
            filter.init("VU", {{"Gain", "1.0"}, {"ZerodB", "-18"}}, nullptr);
            filter.setMaxBlockSize(480);
            filter.samplingRateChanged(rate);
        }
        // Reads the first sample of the meter's own output buffer. The reading lands there because
        // each process call here passes getOutputs() as the outputs.
        float value() const { return filter.getOutputs()[0][0]; }
    };
    // Runs the whole sequence once per level from elemtest::levelsHere(), keeping a LevelScope
    // alive for that pass. The pair must match the lone meters at every level.
    for (auto level : elemtest::levelsHere()) {
        SCOPED_TRACE(testing::Message() << "level " << level);
        elemtest::LevelScope scope(level);
        Meter left(48000.0f), right(44100.0f), leftAlone(48000.0f), rightAlone(44100.0f);
        uint32_t state = 99u;
        size_t at = 0;
        // Full blocks are mixed with 37, 3, 255 and 1, none a multiple of four, so leftover
        // samples and blocks with no full group both come up.
        for (size_t n : {480u, 37u, 3u, 480u, 255u, 480u, 480u, 1u, 480u}) {
            std::vector<float> l(n), r(n);
            for (size_t k = 0; k < n; ++k) {
                // A linear congruential step gives the right channel reproducible noise. The
                // state, read as a signed 32-bit value over 2^31, lies in [-1, 1).
                state = state * 1664525u + 1013904223u;
                l[k] = static_cast<float>(0.4 * std::sin(0.03 * static_cast<double>(at + k)));
                r[k] = static_cast<float>(static_cast<int32_t>(state)) / 2147483648.0f;
            }
            // The infinite sample sits in the right channel only, so it must blow up the right
            // meter's states without reaching the left one.
            if (n == 255u) r[9] = INFINITY;
            at += n;
            qel::ChainKernel* twin[1] = {&right.filter};
            qel::ChainKernel* self[1] = {&left.filter};
            // Without AVX2 the pair declines and each meter runs alone, as a graph would do.
            const size_t done = left.filter.processTwinChains(self, 1, l.data(), twin, 1, r.data(), n, nullptr);
            // processTwinChains returns 1 when it ran the pair, which happens only at AVX2 or
            // above; 0 means it declined.
            EXPECT_EQ(done, level >= qel::InstructionSet::Avx2 ? 1u : 0u);
            if (done == 0) {
                left.filter.process(Inputs{l.data()}, left.filter.getOutputs(), n);
                right.filter.process(Inputs{r.data()}, right.filter.getOutputs(), n);
            }
            leftAlone.filter.process(Inputs{l.data()}, leftAlone.filter.getOutputs(), n);
            rightAlone.filter.process(Inputs{r.data()}, rightAlone.filter.getOutputs(), n);
            EXPECT_EQ(left.value(), leftAlone.value()) << n;
            EXPECT_EQ(right.value(), rightAlone.value()) << n;
            EXPECT_EQ(left.filter.getEnvelope(), leftAlone.filter.getEnvelope()) << n;
            EXPECT_EQ(right.filter.getEnvelope(), rightAlone.filter.getEnvelope()) << n;
            EXPECT_EQ(right.filter.getDetector(), rightAlone.filter.getDetector()) << n;
        }
    }
}

// A twin chain of another kind of kernel (here a lookup table) is declined
// untouched: the meter runs nothing and leaves both elements as they were.
TEST(VUMeterFilterTwins, DeclinesATwinOfAnotherKind) {
    VUMeterFilter meter;
    meter.init("VU", {{"Gain", "1.0"}, {"ZerodB", "-18"}}, nullptr);
    meter.setMaxBlockSize(64);
    meter.samplingRateChanged(48000.0f);
    qel::LookupTableFilter table;
    table.init("T", {{"VinMin", "-1"}, {"VinMax", "1"}, {"DeltaV", "0.5"}, {"Vout", "-1|-0.5|0|0.5|1"}}, nullptr);
    table.setMaxBlockSize(64);
    std::fill(table.getOutputs()[0], table.getOutputs()[0] + 64, 7.0f);
    const std::vector<float> in(64, 0.5f);
    qel::ChainKernel* self[1] = {&meter};
    qel::ChainKernel* twin[1] = {&table};
    // The table's outputs were preset to 7, so a decline can be told from a run. The meter's
    // states must also stay at their initial 0.
    EXPECT_EQ(meter.processTwinChains(self, 1, in.data(), twin, 1, in.data(), 64, nullptr), 0u);
    EXPECT_EQ(meter.getDetector(), 0.0f);
    EXPECT_EQ(meter.getEnvelope(), 0.0f);
    EXPECT_EQ(table.getOutputs()[0][0], 7.0f);
}

TEST_F(VUMeterFilterTest, RefusesWhatItCannotDo) {
    try {
        meter.setMaxBlockSize(0);
        FAIL();
    } catch (const qel::InvalidArgumentException& e) {
        EXPECT_EQ(e.getMessage(), "VUMeterFilter: Invalid maxBlockSize0");
    }
    try {
        meter.process(0.5f);
        FAIL();
    } catch (const qel::OperationNotSupportedException& e) {
        EXPECT_EQ(e.getMessage(), "VUMeterFilter does not support single sample processing.");
    }
    auto trial = std::make_shared<std::vector<float>>(1, 0.0f);
    // Besides single-sample processing, each iteration call throws OperationNotSupportedException.
    // A block longer than the maximum and an empty input list both throw std::out_of_range.
    EXPECT_THROW(meter.iterate(trial, 0, 0), qel::OperationNotSupportedException);
    EXPECT_THROW(meter.getLastIterationResults(), qel::OperationNotSupportedException);
    EXPECT_THROW(meter.endIteration(0), qel::OperationNotSupportedException);
    std::vector<float> tooLong(BlockSize + 1, 0.0f);
    EXPECT_THROW(meter.process(Inputs{tooLong.data()}, Outputs{out.data()}, tooLong.size()), std::out_of_range);
    EXPECT_THROW(meter.process(Inputs{}, Outputs{out.data()}, 4), std::out_of_range);
}

} // namespace
