// The tube electrode limiter: what its flags tell, against the limit
// worked out plainly, over edge cases and seeded random points.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

#include "engine/circuit/TubeLimiter.h"

namespace {

uint64_t bitsOf(double v) {
    uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

struct Limited {
    double answer;
    double previous;
    bool cut;
    bool held;
};

// The limit as stated: floored at the cathode, then within a factor two of
// the previous electrode-cathode voltage; cut where the factor two moved it
// off its floor, held where an electrode below its cathode is answered at
// the cathode's voltage.
Limited plainly(double previous, double v, double vk) {
    const double floor = std::max(v - vk, 0.0);
    double above = floor;
    if (previous > 0) above = std::min(2.0 * previous, std::max(0.5 * previous, above));
    const double answer = above == v - vk ? v : vk + above;
    return {answer, above, above != floor, v < vk && answer == vk};
}

void expectSame(double previous, double v, double vk) {
    SCOPED_TRACE(testing::Message() << "previous " << previous << ", v " << v << ", vk " << vk);
    const Limited expected = plainly(previous, v, vk);
    double state = previous;
    bool cut = !expected.cut;
    bool held = !expected.held;
    const double answer = qel::limitAboveCathode(state, v, vk, cut, held);
    EXPECT_EQ(bitsOf(answer), bitsOf(expected.answer));
    EXPECT_EQ(bitsOf(state), bitsOf(expected.previous));
    EXPECT_EQ(cut, expected.cut);
    EXPECT_EQ(held, expected.held);
}

} // namespace

TEST(TubeLimiter, FlagsTellWhatTheLimitDid) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double tiny = std::numeric_limits<double>::denorm_min();
    const double previous[] = {0.0, -1.0, nan, tiny, 1e-300, 0.5, 100.0, 298.5, 1e300};
    const double cathodes[] = {0.0, -0.0, 1.5, -6.0, 1e20, nan};
    const double offsets[] = {0.0, -0.0, 1e-12, -1e-12, 0.25, -0.25, 49.25, 150.0, 300.0, 597.0, 1000.0, -5.0,
                              -1e6, 1e-310, nan};
    for (double p : previous)
        for (double vk : cathodes)
            for (double offset : offsets) expectSame(p, vk + offset, vk);

    std::mt19937_64 random(78);
    std::uniform_real_distribution<double> voltage(-50.0, 400.0);
    std::uniform_real_distribution<double> last(-1.0, 400.0);
    for (int i = 0; i < 20000; ++i) expectSame(last(random), voltage(random), voltage(random) * 0.05);
}
