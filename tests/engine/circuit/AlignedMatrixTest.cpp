// The aligned matrix: products against a plain loop for every shape up to
// 17×17 (all paddings, odd and even block counts), the fixed summation order
// bit for bit, refilling, and the size checks.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "engine/circuit/AlignedMatrix.h"
#include "engine/core/QELException.h"
#include "tests/engine/ExceptionTestSupport.h"

using enginetest::throwsExactly;

namespace {

// Column-major m×n values and an n-vector, drawn from a fixed seed.
struct Problem {
    std::vector<double> a, x;
};

Problem draw(uint64_t m, uint64_t n, std::mt19937& random) {
    std::uniform_real_distribution<double> value(-2.0, 2.0);
    Problem p;
    for (uint64_t i = 0; i < m * n; ++i) p.a.push_back(value(random));
    for (uint64_t i = 0; i < n; ++i) p.x.push_back(value(random));
    return p;
}

// Row j's product in the documented order: column blocks of four lanes taken
// two at a time (their products summed before they join the running sum), an
// odd last block on its own, then (lane 0 + lane 2) + (lane 1 + lane 3).
double documentedOrder(const Problem& p, uint64_t m, uint64_t n, uint64_t j) {
    auto entry = [&](uint64_t column) { return column < n ? p.a[j + column * m] : 0.0; };
    auto xs = [&](uint64_t column) { return column < n ? p.x[column] : 0.0; };
    const uint64_t blocks = (n + 3) / 4;
    double sum[4] = {0, 0, 0, 0};
    uint64_t k = 0;
    for (; k + 1 < blocks; k += 2)
        for (uint64_t lane = 0; lane < 4; ++lane) {
            const double first = entry(4 * k + lane) * xs(4 * k + lane);
            const double second = entry(4 * (k + 1) + lane) * xs(4 * (k + 1) + lane);
            sum[lane] = sum[lane] + (first + second);
        }
    if (k < blocks)
        for (uint64_t lane = 0; lane < 4; ++lane) sum[lane] = sum[lane] + entry(4 * k + lane) * xs(4 * k + lane);
    return (sum[0] + sum[2]) + (sum[1] + sum[3]);
}

} // namespace

TEST(AlignedMatrix, ProductMatchesAPlainLoopForEveryShapeUpTo17) {
    std::mt19937 random(20);
    for (uint64_t m = 1; m <= 17; ++m)
        for (uint64_t n = 1; n <= 17; ++n) {
            const Problem p = draw(m, n, random);
            qel::AlignedMatrix matrix(p.a.data(), m, n);
            EXPECT_EQ(matrix.getRows(), m);
            EXPECT_EQ(matrix.getColumns(), n);
            // The output is overwritten, whatever it held.
            std::vector<double> y(m, 1e30f);
            matrix.multiply(p.x.data(), y.data(), n, m);
            for (uint64_t j = 0; j < m; ++j) {
                double plain = 0;
                double magnitude = 0;
                for (uint64_t c = 0; c < n; ++c) {
                    plain += double(p.a[j + c * m]) * p.x[c];
                    magnitude += std::fabs(double(p.a[j + c * m]) * p.x[c]);
                }
                EXPECT_NEAR(y[j], plain, 1e-6 * magnitude) << m << "x" << n << " row " << j;
                EXPECT_EQ(y[j], documentedOrder(p, m, n, j)) << m << "x" << n << " row " << j;
            }
        }
}

TEST(AlignedMatrix, IdentityAndRefill) {
    for (uint64_t n : {4u, 5u}) {
        std::vector<double> identity(n * n, 0.0);
        for (uint64_t i = 0; i < n; ++i) identity[i + i * n] = 1.0;
        qel::AlignedMatrix matrix(identity.data(), n, n);
        std::vector<double> x = {0.5, -3.0, 7.25, 1e-20f, 42.0};
        x.resize(n);
        std::vector<double> y(n);
        matrix.multiply(x.data(), y.data(), n, n);
        EXPECT_EQ(y, x);
        // Twice the identity after a refill of the same shape.
        for (double& v : identity) v *= 2.0;
        matrix.updateMatrix(identity.data(), n, n);
        matrix.multiply(x.data(), y.data(), n, n);
        for (uint64_t i = 0; i < n; ++i) EXPECT_EQ(y[i], 2.0 * x[i]);
    }
}

TEST(AlignedMatrix, SizeChecks) {
    std::vector<double> values(25, 1.0);
    qel::AlignedMatrix matrix(values.data(), 4, 4);
    EXPECT_TRUE(throwsExactly<qel::QELException>(
        [&] { matrix.updateMatrix(values.data(), 5, 5); },
        "Changing matrix dimensions is not allowed in updateMatrix. Old dimensions mxn=4x4. New dimensions mxn5x5"));
    std::vector<double> x(4, 1.0), y(4, 0.0);
    matrix.multiply(x.data(), y.data(), 4, 4);
    EXPECT_EQ(y, std::vector<double>(4, 4.0)); // unchanged by the refused refill
    EXPECT_TRUE(throwsExactly<qel::QELException>(
        [&] { matrix.multiply(x.data(), y.data(), 3, 4); },
        "Invalid size of the x vector in matrix-vector product. Expected 4, got 3."));
    EXPECT_TRUE(throwsExactly<qel::QELException>(
        [&] { matrix.multiply(x.data(), y.data(), 4, 5); },
        "Invalid size of the y vector in matrix-vector product. Expected 4, got 5."));
}
