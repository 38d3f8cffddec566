// The residual sums of the check of the equations: the dense path (eight
// rows at a time in vector registers, the rest one by one) and the sparse
// one give the sums of a plain loop written here, bit for bit, over random
// systems, whichever of the two sums each is asked for.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine/circuit/ResidualSums.h"

namespace {

struct System {
    Eigen::Index n = 0;
    Eigen::Index lda = 0;
    std::vector<double> a; // column-major, lda rows
    std::vector<double> x;
    std::vector<double> b;
    // A's entries that are not zero, row by row.
    std::vector<int32_t> starts;
    std::vector<int32_t> columns;
};

struct Case {
    const char* label;
    Eigen::Index n;
    Eigen::Index extraRows; // lda - n: A a block of a taller matrix
    double fill;            // the share of A's entries that are not zero
    double decades;         // the entries' magnitudes span this many decades either side of 1
    bool notFinite;         // an infinity and a NaN among A's entries
};

System randomSystem(const Case& c, std::mt19937& random) {
    System s;
    s.n = c.n;
    s.lda = c.n + c.extraRows;
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::uniform_real_distribution<double> exponent(-c.decades, c.decades);
    auto value = [&] { return (unit(random) < 0.5 ? -1.0 : 1.0) * std::pow(10.0, exponent(random)); };
    s.a.assign(static_cast<size_t>(s.lda * s.n), std::nan("") /* rows beyond n are never read */);
    for (Eigen::Index c0 = 0; c0 < s.n; ++c0)
        for (Eigen::Index i = 0; i < s.lda; ++i)
            s.a[static_cast<size_t>(c0 * s.lda + i)] = i >= s.n ? std::nan("") : unit(random) < c.fill ? value() : 0.0;
    // A row's terms that cancel exactly, and a -0 among them.
    if (s.n >= 2) {
        s.a[0] = 1.5;
        s.a[static_cast<size_t>(s.lda)] = -1.5;
        s.a[1] = -0.0;
    }
    if (c.notFinite && s.n >= 3) {
        s.a[static_cast<size_t>(s.lda + 2)] = std::numeric_limits<double>::infinity();
        s.a[static_cast<size_t>(2 * s.lda + 1)] = std::nan("");
    }
    for (Eigen::Index i = 0; i < s.n; ++i) {
        s.x.push_back(value());
        s.b.push_back(unit(random) < 0.2 ? 0.0 : value());
    }
    if (s.n >= 2) s.x[0] = s.x[1];
    for (Eigen::Index i = 0; i < s.n; ++i) {
        s.starts.push_back(static_cast<int32_t>(s.columns.size()));
        for (Eigen::Index c0 = 0; c0 < s.n; ++c0)
            if (s.a[static_cast<size_t>(c0 * s.lda + i)] != 0.0) s.columns.push_back(static_cast<int32_t>(c0));
    }
    s.starts.push_back(static_cast<int32_t>(s.columns.size()));
    return s;
}

// The sums as their definition reads: −b_i and |b_i|, then every column's
// term in order.
void plainSums(const System& s, std::vector<double>& residual, std::vector<double>& magnitudes) {
    residual.assign(static_cast<size_t>(s.n), 0.0);
    magnitudes.assign(static_cast<size_t>(s.n), 0.0);
    for (Eigen::Index i = 0; i < s.n; ++i) {
        double sum = -s.b[static_cast<size_t>(i)];
        double size = std::fabs(s.b[static_cast<size_t>(i)]);
        for (Eigen::Index c = 0; c < s.n; ++c) {
            const double term = s.a[static_cast<size_t>(c * s.lda + i)] * s.x[static_cast<size_t>(c)];
            sum += term;
            size += std::fabs(term);
        }
        residual[static_cast<size_t>(i)] = sum;
        magnitudes[static_cast<size_t>(i)] = size;
    }
}

// Bit for bit; NaN as NaN; with signedZero false a zero of either sign
// (a skipped term is a zero times x_c, and may leave a zero's sign apart).
::testing::AssertionResult sameSums(const std::vector<double>& expected, const std::vector<double>& found,
                                    bool signedZero) {
    for (size_t i = 0; i < expected.size(); ++i) {
        const bool same = std::isnan(expected[i])
                              ? std::isnan(found[i])
                              : (std::bit_cast<uint64_t>(expected[i]) == std::bit_cast<uint64_t>(found[i]) ||
                                 (!signedZero && expected[i] == 0.0 && found[i] == 0.0));
        if (!same)
            return ::testing::AssertionFailure()
                   << "entry " << i << ": " << std::hexfloat << found[i] << " where the plain loop gives "
                   << expected[i];
    }
    return ::testing::AssertionSuccess();
}

TEST(ResidualSums, EveryPathSumsAsThePlainLoop) {
    const Case cases[] = {
        {"one unknown", 1, 0, 1.0, 3, false},
        {"seven unknowns, below the vector rows", 7, 0, 1.0, 3, false},
        {"eight unknowns, one block of vector rows", 8, 0, 1.0, 3, false},
        {"nine unknowns, a block and a row", 9, 0, 0.5, 6, false},
        {"seventeen unknowns, two blocks and a row", 17, 3, 0.5, 9, false},
        {"a circuit's few entries a row, 100 unknowns", 100, 0, 0.05, 9, false},
        {"full, 64 unknowns in a taller matrix", 64, 5, 1.0, 12, false},
        {"an infinity and a NaN in A, 23 unknowns", 23, 0, 0.4, 3, true},
    };
    std::mt19937 random(79);
    for (const Case& c : cases)
        for (int draw = 0; draw < 20; ++draw) {
            SCOPED_TRACE(std::string(c.label) + ", draw " + std::to_string(draw));
            const System s = randomSystem(c, random);
            std::vector<double> residual;
            std::vector<double> magnitudes;
            plainSums(s, residual, magnitudes);
            const auto size = static_cast<size_t>(s.n);
            std::vector<double> bothResidual(size), bothMagnitudes(size), aloneResidual(size), aloneMagnitudes(size);
            qel::ResidualSums::dense(s.a.data(), s.lda, s.x.data(), s.b.data(), s.n, bothResidual.data(),
                                     bothMagnitudes.data());
            qel::ResidualSums::dense(s.a.data(), s.lda, s.x.data(), s.b.data(), s.n, aloneResidual.data(), nullptr);
            qel::ResidualSums::dense(s.a.data(), s.lda, s.x.data(), s.b.data(), s.n, nullptr,
                                     aloneMagnitudes.data());
            EXPECT_TRUE(sameSums(residual, bothResidual, true)) << "dense residual";
            EXPECT_TRUE(sameSums(magnitudes, bothMagnitudes, true)) << "dense magnitudes";
            EXPECT_TRUE(sameSums(residual, aloneResidual, true)) << "dense residual alone";
            EXPECT_TRUE(sameSums(magnitudes, aloneMagnitudes, true)) << "dense magnitudes alone";
            qel::ResidualSums::sparse(s.a.data(), s.lda, s.starts.data(), s.columns.data(), s.x.data(), s.b.data(),
                                      s.n, bothResidual.data(), bothMagnitudes.data());
            qel::ResidualSums::sparse(s.a.data(), s.lda, s.starts.data(), s.columns.data(), s.x.data(), s.b.data(),
                                      s.n, aloneResidual.data(), nullptr);
            qel::ResidualSums::sparse(s.a.data(), s.lda, s.starts.data(), s.columns.data(), s.x.data(), s.b.data(),
                                      s.n, nullptr, aloneMagnitudes.data());
            EXPECT_TRUE(sameSums(residual, bothResidual, false)) << "sparse residual";
            EXPECT_TRUE(sameSums(magnitudes, bothMagnitudes, false)) << "sparse magnitudes";
            EXPECT_TRUE(sameSums(residual, aloneResidual, false)) << "sparse residual alone";
            EXPECT_TRUE(sameSums(magnitudes, aloneMagnitudes, false)) << "sparse magnitudes alone";
        }
}

} // namespace
