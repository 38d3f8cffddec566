#pragma once

#include <Eigen/Core>
#include <cmath>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qel {

// The residual A·x − b of a circuit's equations, and each equation's
// magnitudes |b_i| + Σ_c |A_ic·x_c|, by which the check of the equations
// tells a residual that is rounding alone (Solver). Whichever path sums
// them, each entry starts from −b_i and |b_i| and adds its terms in column
// order, so that every path leaves the same rounding, bit for bit. A is
// column-major with leading dimension lda, n unknowns. Either output may
// be null, and that sum is then not formed. Defined here, so that the
// check's loops are compiled where they are called.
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

private:
    template <bool Residual, bool Magnitudes>
    static void denseSums(const double* a, Eigen::Index lda, const double* x, const double* b, Eigen::Index n,
                          double* __restrict residual, double* __restrict magnitudes);
    template <bool Residual, bool Magnitudes>
    static void sparseSums(const double* a, Eigen::Index lda, const int32_t* starts, const int32_t* columns,
                           const double* x, const double* b, Eigen::Index n, double* __restrict residual,
                           double* __restrict magnitudes);
};

template <bool Residual, bool Magnitudes>
void ResidualSums::denseSums(const double* a, Eigen::Index lda, const double* x, const double* b, Eigen::Index n,
                             double* __restrict residual, double* __restrict magnitudes) {
    Eigen::Index first = 0;
#if defined(__SSE2__)
    constexpr int pairs = 4;
    const __m128d sign = _mm_set1_pd(-0.0);
    for (; n - first >= 2 * pairs; first += 2 * pairs) {
        [[maybe_unused]] __m128d sums[pairs];
        [[maybe_unused]] __m128d sizes[pairs];
        for (int k = 0; k < pairs; ++k) {
            const __m128d entries = _mm_loadu_pd(b + first + 2 * k);
            if constexpr (Residual) sums[k] = _mm_xor_pd(entries, sign);
            if constexpr (Magnitudes) sizes[k] = _mm_andnot_pd(sign, entries);
        }
        const double* column = a + first;
        for (Eigen::Index c = 0; c < n; ++c, column += lda) {
            const __m128d value = _mm_set1_pd(x[c]);
            for (int k = 0; k < pairs; ++k) {
                const __m128d term = _mm_mul_pd(_mm_loadu_pd(column + 2 * k), value);
                if constexpr (Residual) sums[k] = _mm_add_pd(sums[k], term);
                if constexpr (Magnitudes) sizes[k] = _mm_add_pd(sizes[k], _mm_andnot_pd(sign, term));
            }
        }
        for (int k = 0; k < pairs; ++k) {
            if constexpr (Residual) _mm_storeu_pd(residual + first + 2 * k, sums[k]);
            if constexpr (Magnitudes) _mm_storeu_pd(magnitudes + first + 2 * k, sizes[k]);
        }
    }
#endif
    for (Eigen::Index i = first; i < n; ++i) {
        [[maybe_unused]] double sum = -b[i];
        [[maybe_unused]] double size = std::fabs(b[i]);
        for (Eigen::Index c = 0; c < n; ++c) {
            const double term = a[c * lda + i] * x[c];
            if constexpr (Residual) sum += term;
            if constexpr (Magnitudes) size += std::fabs(term);
        }
        if constexpr (Residual) residual[i] = sum;
        if constexpr (Magnitudes) magnitudes[i] = size;
    }
}

template <bool Residual, bool Magnitudes>
void ResidualSums::sparseSums(const double* a, Eigen::Index lda, const int32_t* starts, const int32_t* columns,
                              const double* x, const double* b, Eigen::Index n, double* __restrict residual,
                              double* __restrict magnitudes) {
    for (Eigen::Index i = 0; i < n; ++i) {
        [[maybe_unused]] double sum = -b[i];
        [[maybe_unused]] double size = std::fabs(b[i]);
        const double* row = a + i;
        for (int32_t k = starts[i]; k < starts[i + 1]; ++k) {
            const int32_t c = columns[k];
            const double term = row[c * lda] * x[c];
            if constexpr (Residual) sum += term;
            if constexpr (Magnitudes) size += std::fabs(term);
        }
        if constexpr (Residual) residual[i] = sum;
        if constexpr (Magnitudes) magnitudes[i] = size;
    }
}

inline void ResidualSums::dense(const double* a, Eigen::Index lda, const double* x, const double* b, Eigen::Index n,
                                double* residual, double* magnitudes) {
    if (residual && magnitudes)
        denseSums<true, true>(a, lda, x, b, n, residual, magnitudes);
    else if (residual)
        denseSums<true, false>(a, lda, x, b, n, residual, nullptr);
    else if (magnitudes)
        denseSums<false, true>(a, lda, x, b, n, nullptr, magnitudes);
}

inline void ResidualSums::sparse(const double* a, Eigen::Index lda, const int32_t* starts, const int32_t* columns,
                                 const double* x, const double* b, Eigen::Index n, double* residual,
                                 double* magnitudes) {
    if (residual && magnitudes)
        sparseSums<true, true>(a, lda, starts, columns, x, b, n, residual, magnitudes);
    else if (residual)
        sparseSums<true, false>(a, lda, starts, columns, x, b, n, residual, nullptr);
    else if (magnitudes)
        sparseSums<false, true>(a, lda, starts, columns, x, b, n, nullptr, magnitudes);
}

} // namespace qel
