// The short inner products against sums worked here in long double, and
// against a plain sequential double sum where the products must keep their bits.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/elements/InnerProduct.h"
#include "ElementTestSupport.h"

namespace {

// Deterministic noise. Each sample advances a 32-bit linear congruential state, which wraps modulo
// 2^32 through unsigned arithmetic. The state is then read as a signed int32 and divided by 2^31,
// so every value lies in [-1, 1). The same seed always gives the same vector, and the bit-for-bit
// comparisons depend on that.
std::vector<float> innerProductNoise(size_t n, uint32_t seed) {
    std::vector<float> v(n);
    for (float& x : v) {
        seed = seed * 1664525u + 1013904223u;
        x = static_cast<float>(static_cast<int32_t>(seed)) / 2147483648.0f;
    }
    return v;
}

// The reference sum forms and accumulates every product in long double, so its own rounding is far
// below float's. It serves only as the target of a tolerance, never for bit equality.
long double exact(const float* x, const float* h, size_t n) {
    long double sum = 0.0L;
    for (size_t k = 0; k < n; ++k) sum += static_cast<long double>(x[k]) * h[k];
    return sum;
}

// x[k] * h[k] is a float multiply, so each product is rounded to float before it is widened. The
// products are then summed in order in double and rounded to float once at the end. This is the
// order of operations that the bit-for-bit checks expect from the short paths.
float sequentialDouble(const float* x, const float* h, size_t n) {
    double sum = 0.0;
    for (size_t k = 0; k < n; ++k) sum += static_cast<double>(x[k] * h[k]);
    return static_cast<float>(sum);
}

// Tap k of set j sits at table[k * phases + j], and the result for window i and set j must land at
// out[i * phases + j]. Each set is gathered back out and checked against both this file's
// sequential double sum and InnerProduct::sequential.
TEST(InnerProduct, InterleavedSetsGiveTheSequentialDoubleSumOfEachSetBitForBit) {
    for (size_t phases : {1u, 3u, 4u}) {
        for (size_t positions : {1u, 2u, 7u}) {
            SCOPED_TRACE(testing::Message() << phases << " sets, " << positions << " windows");
            const size_t taps = 12;
            const std::vector<float> x = innerProductNoise(positions + taps, 7u);
            const std::vector<float> table = innerProductNoise(taps * phases, 11u);
            // The output is filled with -1 so that any output the call never writes shows up as a
            // mismatch.
            std::vector<float> out(positions * phases, -1.0f);
            qel::InnerProduct::interleaved(x.data(), positions, table.data(), taps, phases, out.data());
            for (size_t i = 0; i < positions; ++i)
                for (size_t j = 0; j < phases; ++j) {
                    std::vector<float> set(taps);
                    // For 3 sets of 12 taps, set 1 gathers table[1], table[4], ..., table[34].
                    for (size_t k = 0; k < taps; ++k) set[k] = table[k * phases + j];
                    EXPECT_EQ(out[i * phases + j], sequentialDouble(x.data() + i, set.data(), taps)) << i << "," << j;
                    EXPECT_EQ(out[i * phases + j], qel::InnerProduct::sequential(x.data() + i, set.data(), taps));
                }
        }
    }
}

// Window k starts at x + k * stride. With 5 windows, stride 4 and 70 taps, x holds 90 samples, and
// the last window covers samples 16 to 85.
TEST(InnerProduct, StridedOutputsFollowTheirWindowsAndAgreeWithTheExactSum) {
    for (size_t taps : {5u, 31u, 45u, 70u}) {
        SCOPED_TRACE(testing::Message() << taps << " taps");
        const size_t stride = 4, count = 5;
        const std::vector<float> x = innerProductNoise(count * stride + taps, 3u);
        const std::vector<float> h = innerProductNoise(taps, 5u);
        std::vector<float> out(count, -1.0f);
        qel::InnerProduct::strided(x.data(), stride, count, h.data(), taps, out.data());
        for (size_t k = 0; k < count; ++k) {
            const float* window = x.data() + k * stride;
            long double magnitude = 0.0L;
            // The tolerance scales with the sum of absolute products rather than with the result.
            // Cancellation can make the result small while the float roundings stay proportional
            // to this magnitude.
            for (size_t t = 0; t < taps; ++t) magnitude += std::fabs(static_cast<long double>(window[t]) * h[t]);
            // Whole groups of 32 are summed in float: a few float roundings of the magnitude.
            EXPECT_NEAR(out[k], static_cast<double>(exact(window, h.data(), taps)),
                        static_cast<double>(magnitude) * 4e-7)
                << k;
            // With fewer than 32 taps there is no whole group of 32, so the result must match the
            // sequential double sum exactly.
            if (taps < 32) {
                EXPECT_EQ(out[k], sequentialDouble(window, h.data(), taps)) << k;
            }
        }
    }
}

// Windows in lanes must not change a bit: every level against the plain
// path, over strides, tap counts round the groups of 32 and counts round
// whole sets of lanes and the rounds of windows dealt at once. Zeros and negative zeros show the signed sums.
TEST(InnerProduct, StridedGivesThePlainBitsOnEveryInstructionSet) {
    for (size_t stride : {1u, 2u, 4u, 8u, 9u}) {
        for (size_t taps : {1u, 5u, 31u, 32u, 33u, 45u, 63u, 64u, 96u, 97u, 300u}) {
            for (size_t count : {1u, 4u, 15u, 16u, 17u, 40u, 49u, 64u, 65u, 143u, 501u}) {
                std::vector<float> x =
                    innerProductNoise(count * stride + taps, static_cast<uint32_t>(taps * 31 + stride));
                const std::vector<float> h = innerProductNoise(taps, static_cast<uint32_t>(taps));
                // Every seventh sample is overwritten, starting at 0: k = 0, 14, 28 get +0 and k =
                // 7, 21, 35 get -0. This places both signed zeros inside the windows at varied
                // offsets.
                for (size_t k = 0; k < x.size(); k += 7) x[k] = (k % 2 == 0) ? 0.0f : -0.0f;
                std::vector<float> plain(count);
                {
                    // The Plain level's result, computed inside its own scope, is the reference
                    // that every level from levelsHere() must reproduce.
                    elemtest::LevelScope scope(qel::InstructionSet::Plain);
                    qel::InnerProduct::strided(x.data(), stride, count, h.data(), taps, plain.data());
                }
                for (auto level : elemtest::levelsHere()) {
                    SCOPED_TRACE(testing::Message() << "level " << level << ", stride " << stride << ", " << taps
                                                    << " taps, " << count << " outputs");
                    elemtest::LevelScope scope(level);
                    std::vector<float> out(count, -1.0f);
                    qel::InnerProduct::strided(x.data(), stride, count, h.data(), taps, out.data());
                    // EXPECT_EQ on floats treats +0 and -0 as equal, so the sign bit is compared
                    // on its own. The memcmp that follows then catches any other difference in the
                    // raw bytes.
                    for (size_t k = 0; k < count; ++k)
                        EXPECT_EQ(std::signbit(out[k]), std::signbit(plain[k])) << k;
                    EXPECT_EQ(0, std::memcmp(out.data(), plain.data(), count * sizeof(float)));
                }
            }
        }
    }
}

// Windows whose products are all zeros: the sum from zero accumulators is
// +0 even where every product is -0, and windows of mixed signed zeros and
// numbers keep their bits too, on every level.
TEST(InnerProduct, StridedSumsOfSignedZerosKeepTheirSignOnEveryInstructionSet) {
    // With 5 taps, x has 285 samples. Samples 0 to 94 stay -0, samples 95 to 189 become +0, and
    // from 190 on every fifth sample is 0.25 among -0.
    for (size_t taps : {5u, 32u, 45u, 64u, 70u}) {
        const size_t stride = 4, count = 70;
        std::vector<float> x(count * stride + taps, -0.0f);
        // Whole windows of -0 from the start, +0 further on, then numbers among zeros.
        for (size_t k = x.size() / 3; k < 2 * x.size() / 3; ++k) x[k] = 0.0f;
        for (size_t k = 2 * x.size() / 3; k < x.size(); k += 5) x[k] = 0.25f;
        std::vector<float> h = innerProductNoise(taps, static_cast<uint32_t>(taps + 1));
        // Every tap is made nonzero (|c| + 0.01), so the sign of each zero product follows only
        // from the signs of x[t] and c. The second pass negates all taps, which turns -0 products
        // into +0 and +0 products into -0.
        for (float& c : h) c = std::fabs(c) + 0.01f;
        for (bool negative : {false, true}) {
            if (negative)
                for (float& c : h) c = -c;
            std::vector<float> plain(count);
            {
                elemtest::LevelScope scope(qel::InstructionSet::Plain);
                qel::InnerProduct::strided(x.data(), stride, count, h.data(), taps, plain.data());
            }
            for (size_t k = 0; k < count; ++k) {
                const float* window = x.data() + k * stride;
                bool allZero = true;
                // The comparison with == counts -0 as zero, so windows made entirely of -0 are
                // included.
                for (size_t t = 0; t < taps; ++t) allZero = allZero && window[t] == 0.0f;
                if (allZero) {
                    EXPECT_FALSE(std::signbit(plain[k])) << k;
                }
            }
            for (auto level : elemtest::levelsHere()) {
                SCOPED_TRACE(testing::Message() << "level " << level << ", " << taps << " taps, "
                                                << (negative ? "negative" : "positive") << " taps");
                elemtest::LevelScope scope(level);
                std::vector<float> out(count, -1.0f);
                qel::InnerProduct::strided(x.data(), stride, count, h.data(), taps, out.data());
                for (size_t k = 0; k < count; ++k) EXPECT_EQ(std::signbit(out[k]), std::signbit(plain[k])) << k;
                EXPECT_EQ(0, std::memcmp(out.data(), plain.data(), count * sizeof(float)));
            }
        }
    }
}

// Four interleaved sets are used. The window counts sit on and beside 4, 8, 16 and 32 and reach
// 501, so whole and partial groups of windows are both run.
TEST(InnerProduct, InterleavedGivesThePlainBitsOnEveryInstructionSet) {
    for (size_t taps : {1u, 12u, 13u}) {
        for (size_t positions : {1u, 3u, 4u, 5u, 8u, 15u, 16u, 17u, 31u, 33u, 501u}) {
            const std::vector<float> x = innerProductNoise(positions + taps, static_cast<uint32_t>(positions + 3));
            const std::vector<float> table = innerProductNoise(taps * 4, static_cast<uint32_t>(taps + 9));
            std::vector<float> plain(positions * 4);
            {
                elemtest::LevelScope scope(qel::InstructionSet::Plain);
                qel::InnerProduct::interleaved(x.data(), positions, table.data(), taps, 4, plain.data());
            }
            for (auto level : elemtest::levelsHere()) {
                SCOPED_TRACE(testing::Message() << "level " << level << ", " << taps << " taps, " << positions
                                                << " windows");
                elemtest::LevelScope scope(level);
                std::vector<float> out(positions * 4, -1.0f);
                qel::InnerProduct::interleaved(x.data(), positions, table.data(), taps, 4, out.data());
                EXPECT_EQ(0, std::memcmp(out.data(), plain.data(), out.size() * sizeof(float)));
            }
        }
    }
}

} // namespace
