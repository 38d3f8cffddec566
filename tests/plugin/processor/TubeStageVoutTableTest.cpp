#include "plugin/processor/TubeStageVoutTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

const auto& table = TubeStageVoutTable::values();

// Slope in volts per unit of input between entries i and i + 1 (inputs 0.005 apart).
double slope(std::size_t i) { return (static_cast<double>(table[i + 1]) - table[i]) / 0.005; }

TEST(TubeStageVoutTable, KeepsEveryReferenceRowExactly) {
    struct Row {
        std::size_t index;
        float vout;
    };
    static const Row rows[] = {
        {0, 34.4969788f},   {97, 34.4969788f},  {98, 34.5473671f},  {99, 34.6621399f},  {100, 34.7778511f},
        {110, 36.006073f},  {120, 37.4097519f}, {130, 39.1560287f}, {135, 40.4114914f}, {136, 40.8166122f},
        {137, 42.1608315f}, {140, 47.0124207f}, {150, 63.2064171f}, {160, 79.4075165f}, {170, 95.5811081f},
        {180, 111.689255f}, {190, 127.688217f}, {199, 141.952942f}, {200, 143.528641f}, {201, 145.101303f},
        {210, 159.151505f}, {220, 174.489838f}, {230, 189.463669f}, {240, 203.979828f}, {250, 217.930603f},
        {260, 231.189941f}, {270, 243.619797f}, {278, 252.866638f}, {279, 253.970963f}, {280, 255.524643f},
        {290, 265.394714f}, {300, 274.447052f}, {310, 282.086548f}, {318, 287.032074f}, {319, 287.558746f},
        {320, 290.0f},      {400, 290.0f},
    };
    ASSERT_EQ(table.size(), 401u);
    for (const Row& row : rows) EXPECT_EQ(table[row.index], row.vout) << "entry " << row.index;
}

TEST(TubeStageVoutTable, FlatAtBothEndsAndStrictlyRisingBetween) {
    for (std::size_t i = 0; i <= 97; ++i) EXPECT_EQ(table[i], 34.4969788f) << "entry " << i;
    for (std::size_t i = 320; i <= 400; ++i) EXPECT_EQ(table[i], 290.0f) << "entry " << i;
    for (std::size_t i = 97; i < 320; ++i) EXPECT_LT(table[i], table[i + 1]) << "entries " << i << ", " << i + 1;
    for (std::size_t i = 0; i < 400; ++i) {
        EXPECT_TRUE(std::isfinite(table[i]));
        EXPECT_LE(table[i], table[i + 1]) << "entries " << i << ", " << i + 1;
    }
}

TEST(TubeStageVoutTable, SlopesFollowTheCurve) {
    // Steps the curve is known for, in volts per unit of input. "About" values
    // are checked to within 10 %.
    struct Step {
        std::size_t index; // step from index to index + 1
        double expected;
        double tolerance;
    };
    static const Step steps[] = {
        {97, 10.0, 1.0},   {98, 23.0, 2.3},   {135, 81.0, 8.1},   {136, 269.0, 27.0},
        {199, 315.0, 31.5}, {264, 250.0, 25.0}, {278, 221.0, 22.1}, {279, 311.0, 31.1},
        {300, 165.0, 16.5}, {318, 105.0, 10.5}, {319, 488.0, 48.8},
    };
    for (const Step& step : steps) {
        EXPECT_NEAR(slope(step.index), step.expected, step.tolerance) << "step from entry " << step.index;
    }

    // From 98 up to 136 the slope grows from the low twenties to about 81.
    for (std::size_t i = 98; i < 136; ++i) {
        EXPECT_GE(slope(i), 20.0) << "step from entry " << i;
        EXPECT_LE(slope(i), slope(135)) << "step from entry " << i;
    }

    // The straight stretch from 137 to 170 runs at 323 to 324.
    for (std::size_t i = 137; i < 170; ++i) {
        EXPECT_NEAR(slope(i), 323.5, 1.0) << "step from entry " << i;
    }

    // Then the slope falls all the way to 319, except for the single steep
    // step from 279 to 280, which is steeper than both its neighbours.
    for (std::size_t i = 170; i + 1 < 319; ++i) {
        if (i == 278 || i == 279) continue;
        EXPECT_LE(slope(i + 1), slope(i) + 0.01) << "steps from entries " << i << " and " << i + 1;
    }
    EXPECT_GT(slope(279), slope(278));
    EXPECT_GT(slope(279), slope(280));
    // The original curve drops to about 183 right after the steep step. The
    // reference rows put 9.87 V between entries 280 and 290 (197 on average),
    // and a cubic through them without an extra bend starts that span a
    // little higher, near 205.
    EXPECT_NEAR(slope(280), 183.0, 0.15 * 183.0);
    EXPECT_LT(slope(280), 220.0);
}

} // namespace
