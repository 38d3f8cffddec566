#pragma once

#include <Eigen/Core>
#include <cstdint>

namespace qel {

// The residual A·x − b of a circuit's equations, and each equation's
// magnitudes |b_i| + Σ_c |A_ic·x_c|, by which the check of the equations
// tells a residual that is rounding alone (Solver). Whichever path sums
// them, each entry starts from −b_i and |b_i| and adds its terms in column
// order, so that every path leaves the same rounding, bit for bit. A is
// column-major with leading dimension lda, n unknowns. Either output may
// be null, and that sum is then not formed.
class ResidualSums {
public:
    // Every column's terms; where SSE2 is there, eight rows at a time, their
    // sums held in registers across the columns.
    static void dense(const double* a, Eigen::Index lda, const double* x, const double* b, Eigen::Index n,
                      double* residual, double* magnitudes);
    // A's entries that are not zero alone: the columns of row i are
    // columns[starts[i]] to columns[starts[i + 1] - 1], in increasing
    // order. A skipped term is a zero times x_c, which leaves every sum as
    // it was (but for a zero's sign) where x is finite: for an x that is
    // not, dense. Each row's sums stay in registers.
    static void sparse(const double* a, Eigen::Index lda, const int32_t* starts, const int32_t* columns,
                       const double* x, const double* b, Eigen::Index n, double* residual, double* magnitudes);
};

} // namespace qel
