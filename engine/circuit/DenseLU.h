#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qel {

// LU factorisation with partial pivoting of a square double-precision block,
// and the substitution that solves with it. Circuits are mostly a handful of
// unknowns, where a LAPACK call costs more in overhead (argument checks, a
// work buffer from the BLAS pool, blocked code paths) than in arithmetic:
// orders up to smallOrder are therefore factorised here, in fixed storage
// inside the object, with LAPACK's pivot rule (the first entry of largest
// magnitude in the column). Larger orders go to dgetrf/dgetrs on storage that
// reserve sized beforehand.
//
// Threading: one thread at a time. factor and solve allocate nothing once
// reserve has run for the order in use.
class DenseLU {
public:
    static constexpr int32_t smallOrder = 16;

    // Sizes the storage that orders above smallOrder need.
    void reserve(int32_t order);
    // Factorises the leading order×order block of the column-major matrix a
    // (leading dimension lda). Returns LAPACK's info: 0, or the 1-based index
    // of the first pivot that is exactly zero (the factors are then unusable).
    int32_t factor(const double* a, int32_t lda, int32_t order);
    // b (order entries) := the solution of M·x = b with the last factors.
    // Returns LAPACK's info (0 unless LAPACK refused its arguments).
    int32_t solve(double* b) const;
    // b (N entries) := the solution of M·x = b for the leading N×N block of
    // the column-major matrix a (column stride lda), N at most smallOrder:
    // factor and solve in one pass, operation for operation, keeping no
    // factors. Returns factor's info (b is then left as it was).
    template <std::size_t N>
    static int32_t factorAndSolve(const double* a, std::size_t lda, double* b);

private:
    template <class Body>
    static int32_t dispatch(int32_t order, Body&& body);
    template <std::size_t N>
    int32_t factorSmall(const double* a, std::size_t stride);
    template <std::size_t N>
    void solveSmall(double* b) const;
    // The steps the two paths share: the elimination of m in place (row
    // order and pivot reciprocals alongside), and the substitution of y
    // (already in pivot row order) with row-major factors lu.
    template <std::size_t N>
    static int32_t eliminate(const double* a, std::size_t stride, double (&m)[N][N], int32_t (&order)[N],
                             double (&inversePivots)[N]);
    template <std::size_t N>
    static void substitute(const double* lu, const double* inversePivots, double (&y)[N]);

    int32_t n = 0;
    // The factors of a small order, row-major, and the original row of each
    // of their rows.
    std::array<double, static_cast<std::size_t>(smallOrder * smallOrder)> small{};
    std::array<int32_t, static_cast<std::size_t>(smallOrder)> smallRowOrder{};
    std::array<double, static_cast<std::size_t>(smallOrder)> smallInversePivots{};
    std::vector<double> large;
    std::vector<int32_t> largePivots;
};

} // namespace qel
