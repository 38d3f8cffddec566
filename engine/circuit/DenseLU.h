#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

// Unrolled completely, every index into the local arrays of the small-order
// paths is a constant and the arrays can stay in registers.
#if defined(__clang__)
#define QEL_UNROLL
#else
#define QEL_UNROLL _Pragma("GCC unroll 16")
#endif
#define QEL_INLINE inline __attribute__((always_inline))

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
    // Names the entries of an order×order block of a matrix of leading
    // dimension lda that factorKeepingBlock keeps, and sizes their copy:
    // `places`, indices into the matrix. The caller vouches that every
    // other entry of the block stays the same for as long as the tag it
    // hands factorKeepingBlock and holdsFactorsOf stays the same (a
    // Jacobian is its linear matrix but for the places its stamps write).
    void keepPlaces(int32_t order, int32_t lda, const std::vector<int32_t>& places);
    // factor, keeping the entries at the places and the tag beside the
    // factors, so that holdsFactorsOf can tell a later matrix whose block
    // is the same: its factors need not be made anew. Keeps nothing where
    // keepPlaces named none for this order and lda.
    int32_t factorKeepingBlock(const double* a, int32_t lda, int32_t order, uint64_t tag);
    // Whether the factors held were made by factorKeepingBlock, with no
    // factor since, under the same tag, of a block whose entries at the
    // places are a's bit for bit: factor would make the same factors again.
    bool holdsFactorsOf(const double* a, int32_t lda, int32_t order, uint64_t tag) const;
    // b (order entries) := the solution of M·x = b with the last factors.
    // Returns LAPACK's info (0 unless LAPACK refused its arguments).
    int32_t solve(double* b) const;
    // b := the solution of M·x = b for the leading order×order block of a
    // (leading dimension lda), as factor then solve give it, bit for bit,
    // in one pass that keeps no factors for orders up to smallOrder (the
    // factors are then those of an earlier factor). Returns factor's info.
    int32_t factorAndSolve(const double* a, int32_t lda, int32_t order, double* b);
    // b := the solution of Mᵀ·y = b with the last factors (a row of M⁻¹
    // for a unit vector b). Returns as solve does.
    int32_t solveTransposed(double* b) const;
    // How far from the diagonal the entries of the blocks factor is given
    // may lie, as far as the caller knows: none more than `lower` rows
    // below it or `upper` columns right of it (a chain of stages numbered
    // along the chain). A negative lower: not known.
    struct Band {
        int32_t lower = -1;
        int32_t upper = -1;
        bool operator==(const Band&) const = default;
    };
    // solve and solveTransposed with plain loops for orders above
    // smallOrder too, where a LAPACK call costs more than its arithmetic:
    // for a check, not bit for bit what solve gives there. With a band,
    // the factors' entries that partial pivoting leaves zero are skipped
    // (see bandExtents): every other term is taken in the same order, so
    // the results are the same (but for a zero's sign).
    void substitute(double* b) const;
    void substitute(double* b, Band band) const;
    void substituteTransposed(double* b) const;
    void substituteTransposed(double* b, Band band) const;
    // b (order entries, none below 0) := a bound of |M⁻¹|·b, entry by
    // entry, from the held factors (P·M = L·U): |M⁻¹| ≤ |U⁻¹|·|L⁻¹|·P, and
    // a triangular T has |T⁻¹| no larger than the inverse of T with its
    // off-diagonal entries made -|t|. Exact but for rounding, which the
    // caller allows for; one substitution's work for every row of M⁻¹.
    void boundAbsoluteInverse(double* b) const;
    void boundAbsoluteInverse(double* b, Band band) const;
    // substitute(b, band) and boundAbsoluteInverse(bound, band) in one
    // pass, each vector taking the operations it takes alone: where
    // both run, the one's chain of divisions waits less on the other's.
    void substituteAndBound(double* b, double* bound, Band band) const;
    // b (N entries) := the solution of M·x = b for the leading N×N block of
    // the column-major matrix a (column stride lda), N at most smallOrder:
    // factor and solve in one pass, operation for operation, keeping no
    // factors. Returns factor's info (b is then left as it was). Inlined
    // into its caller, so that a b in the caller's local storage stays in
    // registers: a solution stored entry by entry and read back in pairs
    // would wait for the stores to retire.
    template <std::size_t N>
    QEL_INLINE static int32_t factorAndSolve(const double* a, std::size_t lda, double* b);
    // The same with the solution written to x instead of over b: an x in
    // the caller's local storage that is indexed only by constants stays in
    // registers.
    template <std::size_t N>
    QEL_INLINE static int32_t factorAndSolve(const double* a, std::size_t lda, const double* b, double (&x)[N]);

    // A seam for tests that measure what a search did by what ran: where
    // a counter is set, every factorisation (LAPACK's) and every
    // substitution (a pair of triangular solves with the factors or their
    // transposes, or the bound's magnitudes) of an order above smallOrder
    // is handed to it with its order, on the thread that runs it. Unset
    // (null, as it starts) it costs a load per such step; the small orders
    // are never counted. Set it only where no other thread factorises.
    enum class Step { factorisation, substitution };
    using StepCounter = void (*)(Step step, int32_t order);
    static void countSteps(StepCounter counter);

private:
    static void count(Step step, int32_t order);
    template <class Body>
    static int32_t dispatch(int32_t order, Body&& body);
    // dgetrs with the large order's factors, transposed ('T') or not ('N').
    int32_t solveLarge(char transpose, double* b) const;
    template <std::size_t N>
    int32_t factorSmall(const double* a, std::size_t stride);
    template <std::size_t N>
    void solveSmall(double* b) const;
    template <std::size_t N>
    void solveTransposedSmall(double* b) const;
    template <std::size_t N>
    void boundAbsoluteInverseSmall(double* b) const;
    // substitute's plain loops with the large order's factors, or (Bound)
    // boundAbsoluteInverse's; with `ends` (see bandExtents) over the
    // entries that may not be zero alone.
    template <bool Bound>
    void substituteLarge(double* b, const int32_t* ends, int32_t reach) const;
    void substituteTransposedLarge(double* b, const int32_t* ends, int32_t reach) const;
    void substituteAndBoundLarge(double* b, double* bound, const int32_t* ends, int32_t reach) const;
    // For a band, where the large order's factors may hold entries that
    // are not zero: with partial pivoting U's lie within lower + upper
    // columns right of the diagonal, and the multipliers of L's column c
    // are made in the lower rows below it, which the later interchanges
    // move (to no row above c + 1): bandEnds[c] is one past the last row
    // they come to. Outside these, every entry is a zero made of zeros,
    // so long as every entry within them is finite (a NaN or an infinity
    // spreads to the zeros): false where one is not, or the band is too
    // wide to gain from it. Formed once per factorisation and band.
    bool bandExtents(Band band) const;
    // Runs pass on b (and on second, where given) with the band's extents
    // where they hold, and again without them where that left an entry not
    // finite (a skipped zero times an infinity would have made it NaN).
    template <class Pass>
    void banded(double* b, double* second, Band band, Pass&& pass) const;
    // The steps the two paths share: the elimination of m in place (row
    // order and pivot reciprocals alongside), and the substitution of y
    // (already in pivot row order) with row-major factors lu.
    template <std::size_t N>
    static int32_t eliminate(const double* a, std::size_t stride, double (&m)[N][N], int32_t (&order)[N],
                             double (&inversePivots)[N]);
    // The same steps for orders whose factors cannot stay in registers
    // anyway: rows swapped where the rule swaps them, and each row's
    // update run along it, where it takes vector instructions. Every entry
    // takes the same operations in the same order.
    static constexpr std::size_t registerOrder = 8;
    template <std::size_t N>
    static int32_t eliminateInMemory(const double* a, std::size_t stride, double (&m)[N][N], int32_t (&order)[N],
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
    // bandExtents' work: the extents, where each row comes to rest, b and
    // second as they came (for a pass run again), and for which band they are formed
    // (none since the last factor where bandFormed is false).
    mutable std::vector<int32_t> bandEnds;
    mutable std::vector<int32_t> restingRow;
    mutable std::vector<double> bandInput;
    mutable std::vector<double> secondInput;
    mutable Band formedBand;
    mutable bool bandFormed = false;
    mutable bool bandHolds = false;
    // keepPlaces' places, for which order and stride, factorKeepingBlock's
    // copy of their entries and its tag, and whether the factors held are
    // of them.
    std::vector<int32_t> keptPlaces;
    std::vector<double> keptEntries;
    int32_t keptOrder = -1;
    int32_t keptStride = 0;
    uint64_t keptTag = 0;
    bool blockKept = false;
};

// The factorisation works on a local copy whose every index is a
// compile-time constant once the loops are unrolled, so that it can live in
// registers; a row interchange is a conditional swap of two whole rows.
// Taking the rows below the diagonal in turn and swapping whenever one is
// strictly larger than the current pivot brings the first entry of largest
// magnitude to the diagonal, as LAPACK's rule does; the rows below may end in
// another order, which changes nothing in their elimination.
template <std::size_t N>
QEL_INLINE int32_t DenseLU::eliminate(const double* a, std::size_t stride, double (&m)[N][N], int32_t (&order)[N],
                                      double (&inversePivots)[N]) {
    if constexpr (N > registerOrder) return eliminateInMemory<N>(a, stride, m, order, inversePivots);
    QEL_UNROLL
    for (std::size_t r = 0; r < N; ++r) {
        order[r] = static_cast<int32_t>(r);
        QEL_UNROLL
        for (std::size_t c = 0; c < N; ++c) m[r][c] = a[c * stride + r];
    }
    QEL_UNROLL
    for (std::size_t k = 0; k < N; ++k) {
        QEL_UNROLL
        for (std::size_t r = k + 1; r < N; ++r) {
            if (std::fabs(m[r][k]) > std::fabs(m[k][k])) {
                QEL_UNROLL
                for (std::size_t c = 0; c < N; ++c) std::swap(m[k][c], m[r][c]);
                std::swap(order[k], order[r]);
            }
        }
        // A NaN pivot is no better than a zero one: neither gives usable factors.
        if (!(std::fabs(m[k][k]) > 0.0)) return static_cast<int32_t>(k) + 1;
        const double inverse = 1.0 / m[k][k];
        inversePivots[k] = inverse;
        QEL_UNROLL
        for (std::size_t r = k + 1; r < N; ++r) m[r][k] *= inverse;
        QEL_UNROLL
        for (std::size_t c = k + 1; c < N; ++c)
            QEL_UNROLL
            for (std::size_t r = k + 1; r < N; ++r) m[r][c] -= m[r][k] * m[k][c];
    }
    return 0;
}

template <std::size_t N>
int32_t DenseLU::eliminateInMemory(const double* a, std::size_t stride, double (&m)[N][N], int32_t (&order)[N],
                                   double (&inversePivots)[N]) {
    for (std::size_t r = 0; r < N; ++r) {
        order[r] = static_cast<int32_t>(r);
        for (std::size_t c = 0; c < N; ++c) m[r][c] = a[c * stride + r];
    }
    for (std::size_t k = 0; k < N; ++k) {
        for (std::size_t r = k + 1; r < N; ++r) {
            if (std::fabs(m[r][k]) > std::fabs(m[k][k])) {
                for (std::size_t c = 0; c < N; ++c) std::swap(m[k][c], m[r][c]);
                std::swap(order[k], order[r]);
            }
        }
        if (!(std::fabs(m[k][k]) > 0.0)) return static_cast<int32_t>(k) + 1;
        const double inverse = 1.0 / m[k][k];
        inversePivots[k] = inverse;
        const double* __restrict pivotRow = m[k];
        for (std::size_t r = k + 1; r < N; ++r) {
            double* __restrict row = m[r];
            const double multiplier = row[k] * inverse;
            row[k] = multiplier;
            for (std::size_t c = k + 1; c < N; ++c) row[c] -= multiplier * pivotRow[c];
        }
    }
    return 0;
}

template <std::size_t N>
QEL_INLINE void DenseLU::substitute(const double* lu, const double* inversePivots, double (&y)[N]) {
    // L has a unit diagonal.
    QEL_UNROLL
    for (std::size_t c = 0; c < N; ++c)
        QEL_UNROLL
        for (std::size_t r = c + 1; r < N; ++r) y[r] -= lu[r * N + c] * y[c];
    QEL_UNROLL
    for (std::size_t i = 0; i < N; ++i) {
        const std::size_t c = N - 1 - i;
        // The reciprocal kept by the elimination: no division on this chain.
        y[c] = y[c] * inversePivots[c];
        QEL_UNROLL
        for (std::size_t r = 0; r < c; ++r) y[r] -= lu[r * N + c] * y[c];
    }
}

template <std::size_t N>
QEL_INLINE int32_t DenseLU::factorAndSolve(const double* a, std::size_t lda, const double* b, double (&x)[N]) {
    static_assert(N >= 1 && N <= static_cast<std::size_t>(smallOrder));
    double m[N][N];
    int32_t order[N];
    double inversePivots[N];
    const int32_t info = eliminate<N>(a, lda, m, order, inversePivots);
    if (info != 0) return info;
    QEL_UNROLL
    for (std::size_t r = 0; r < N; ++r) x[r] = b[order[r]];
    substitute<N>(&m[0][0], inversePivots, x);
    return 0;
}

template <std::size_t N>
QEL_INLINE int32_t DenseLU::factorAndSolve(const double* a, std::size_t lda, double* b) {
    double x[N];
    const int32_t info = factorAndSolve<N>(a, lda, b, x);
    if (info != 0) return info;
    QEL_UNROLL
    for (std::size_t r = 0; r < N; ++r) b[r] = x[r];
    return 0;
}

} // namespace qel
