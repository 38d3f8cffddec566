#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

#include "engine/core/InvalidArgumentException.h"
#include "engine/core/OperationNotSupportedException.h"
#include "plugin/processor/VUMeterFilter.h"

namespace {

using Inputs = std::vector<const float*>;
using Outputs = std::vector<float*>;

// A product meter ("ZerodB" -18) at 48 kHz with 480-sample blocks.
class VUMeterFilterTest : public ::testing::Test {
protected:
    void SetUp() override {
        meter.init("VU", {{"Gain", "1.0"}, {"ZerodB", "-18"}}, nullptr);
        meter.setMaxBlockSize(BlockSize);
        meter.samplingRateChanged(48000.0f);
        out.assign(BlockSize, -7.0f);
    }

    float run(const std::vector<float>& block) {
        meter.process(Inputs{block.data()}, Outputs{out.data()}, block.size());
        return out[0];
    }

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

} // namespace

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
    for (size_t k = 1; k < BlockSize; ++k) ASSERT_EQ(out[k], -7.0f);
}

TEST_F(VUMeterFilterTest, SineAtTheReferenceSettlesWhereTheEnvelopeTheorySaysIn30Blocks) {
    const double A = std::pow(10.0, -0.9);
    // Steady state: the envelope follows two thirds of the mean rectified
    // value, 2/3 * 2A/pi; the meter maps it through its scale and offset.
    const double expected = (4.0 * A / (3.0 * M_PI) * 2.3565 / A - 0.0539) * 0.7122507;
    std::vector<float> values;
    for (int b = 0; b < 120; ++b) values.push_back(run(sineBlock(A, 1000.0, b)));
    const float settled = values.back();
    EXPECT_NEAR(settled, expected, 0.005);
    EXPECT_NEAR(settled, 0.673, 0.005);
    EXPECT_LT(values[15], 0.97f * settled) << "still rising after a sixth of a second";
    EXPECT_GT(values[40], 0.99f * settled) << "settled within about 0.3 s";
}

TEST_F(VUMeterFilterTest, LoudInputPinsTheMeterAndShortBlocksOnlyAgeTheEnvelope) {
    float v = 0.0f;
    for (int b = 0; b < 40; ++b) v = run(sineBlock(10.0, 1000.0, b));
    EXPECT_EQ(v, 1.0f);

    VUMeterFilter fresh;
    fresh.init("VU", {{"Gain", "1.0"}}, nullptr);
    fresh.setMaxBlockSize(8);
    fresh.samplingRateChanged(48000.0f);
    std::vector<float> o(8, 5.0f);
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
    bad[1] = -INFINITY;
    run(bad);
    EXPECT_FALSE(std::isnan(meter.getDetector()));
    EXPECT_FALSE(std::isnan(meter.getEnvelope()));
    const std::vector<float> silence(BlockSize, 0.0f);
    float v = 1.0f;
    for (int b = 0; b < 400; ++b) v = run(silence);
    EXPECT_EQ(v, 0.0f);
    EXPECT_LE(std::fabs(meter.getEnvelope()), 20.0f);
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
    EXPECT_THROW(meter.iterate(trial, 0, 0), qel::OperationNotSupportedException);
    EXPECT_THROW(meter.getLastIterationResults(), qel::OperationNotSupportedException);
    EXPECT_THROW(meter.endIteration(0), qel::OperationNotSupportedException);
    std::vector<float> tooLong(BlockSize + 1, 0.0f);
    EXPECT_THROW(meter.process(Inputs{tooLong.data()}, Outputs{out.data()}, tooLong.size()), std::out_of_range);
    EXPECT_THROW(meter.process(Inputs{}, Outputs{out.data()}, 4), std::out_of_range);
}
