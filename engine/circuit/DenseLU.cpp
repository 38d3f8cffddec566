/*
 * Factorises a square matrix and then solves with its factors, plain or transposed, or forms
 * bounds by running the same substitutions on every factor's magnitude. Orders up to smallOrder go
 * to a template instance of that size that keeps a row-major copy, a row order and inverse pivots.
 * Larger ones are copied column-major into large for LAPACK's dgetrf and substituted by dgetrs or
 * by this file's loops, which may skip the zeros outside a band. factor or factorKeepingBlock must
 * run before any solve: it sets n and drops the kept block and band extents of the previous
 * factors.
 */
#include "engine/circuit/DenseLU.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <utility>

#include "engine/circuit/Lapack.h"

namespace qel {

// order, info and the pivot array go to LAPACK by address as int, so int32_t must have int's size.
static_assert(sizeof(int32_t) == sizeof(int), "LAPACK integers are 32 bits here");

namespace {

// to_i -= from_i·value for count entries, and to_i += |from_i|·value: the
// columns of large factors, in vector instructions (the two never overlap).
void subtractMultiple(double* __restrict to, const double* __restrict from, double value, size_t count) {
    for (size_t i = 0; i < count; ++i) to[i] -= from[i] * value;
}

void addMagnitudeMultiple(double* __restrict to, const double* __restrict from, double value, size_t count) {
    for (size_t i = 0; i < count; ++i) to[i] += std::fabs(from[i]) * value;
}

// The same for a band's few entries, one at a time: a vector store there
// would make the next column's load of one of its entries wait for it to
// retire. The empty statement keeps the compiler from pairing them.
void subtractFew(double* to, const double* from, double value, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        double term = from[i] * value;
        // The "+x" constraint makes term both an input and an output held in a vector register, so
        // each product is finished on its own before its subtraction.
        __asm__("" : "+x"(term));
        to[i] -= term;
    }
}

void addMagnitudeFew(double* to, const double* from, double value, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        double term = std::fabs(from[i]) * value;
        __asm__("" : "+x"(term));
        to[i] += term;
    }
}

// Process-wide hook, null by default: no step is counted until countSteps installs one.
std::atomic<DenseLU::StepCounter> stepCounter{nullptr};

} // namespace

// Relaxed order is enough because only the pointer itself is shared; any thread may install a
// counter or clear it with nullptr.
void DenseLU::countSteps(StepCounter counter) { stepCounter.store(counter, std::memory_order_relaxed); }

void DenseLU::count(Step step, int32_t order) {
    // Loaded once into a local, so a concurrent clear between the test and the call cannot leave a
    // null to call.
    if (const StepCounter counter = stepCounter.load(std::memory_order_relaxed)) counter(step, order);
}

void DenseLU::reserve(int32_t order) {
    // Small orders need no buffers here; larger ones grow each buffer to fit and never shrink it,
    // so reserving the largest order first spares later factors an allocation. Example: order 40
    // needs 1600 entries in large and 40 in each per-row buffer.
    if (order <= smallOrder) return;
    const size_t count = static_cast<size_t>(order);
    if (large.size() < count * count) large.resize(count * count);
    if (largePivots.size() < count) largePivots.resize(count);
    if (bandEnds.size() < count) bandEnds.resize(count);
    if (restingRow.size() < count) restingRow.resize(count);
    if (bandInput.size() < count) bandInput.resize(count);
    if (secondInput.size() < count) secondInput.resize(count);
}

// places are offsets into the matrix as factorKeepingBlock will see it, with column stride lda.
// The entries start at zero and blockKept at false, so nothing matches until a successful
// factorKeepingBlock of this order and stride.
void DenseLU::keepPlaces(int32_t order, int32_t lda, const std::vector<int32_t>& places) {
    keptPlaces = places;
    keptEntries.assign(places.size(), 0.0);
    keptOrder = order;
    keptStride = lda;
    blockKept = false;
}

int32_t DenseLU::factorKeepingBlock(const double* a, int32_t lda, int32_t order, uint64_t tag) {
    const int32_t info = factor(a, lda, order);
    // A failed factor, an empty order, or an order or stride other than keepPlaces was given
    // records nothing; factor has already cleared blockKept.
    if (info != 0 || order <= 0 || order != keptOrder || lda != keptStride) return info;
    // The snapshot is taken only after a successful factor, so it describes the factors now held.
    for (size_t k = 0; k < keptPlaces.size(); ++k) keptEntries[k] = a[keptPlaces[k]];
    keptTag = tag;
    blockKept = true;
    return info;
}

bool DenseLU::holdsFactorsOf(const double* a, int32_t lda, int32_t order, uint64_t tag) const {
    // Bit for bit: -0 and +0 compare equal but need not factorise alike.
    if (!blockKept || order != n || lda != keptStride || tag != keptTag) return false;
    for (size_t k = 0; k < keptPlaces.size(); ++k)
        if (std::bit_cast<uint64_t>(keptEntries[k]) != std::bit_cast<uint64_t>(a[keptPlaces[k]])) return false;
    return true;
}

int32_t DenseLU::factor(const double* a, int32_t lda, int32_t order) {
    // n and the cleared flags are set before any early return, so an empty or failed factor leaves
    // no stale block or band behind; with order ≤ 0 every later solve does nothing.
    n = order;
    blockKept = false;
    bandFormed = false;
    if (order <= 0) return 0;
    const size_t rows = static_cast<size_t>(order);
    const size_t stride = static_cast<size_t>(lda);
    if (order > smallOrder) {
        reserve(order);
        // Column by column at the widest copies the processor has.
        for (size_t c = 0; c < rows; ++c) std::memcpy(large.data() + c * rows, a + c * stride, rows * sizeof(double));
        count(Step::factorisation, order);
        int info = 0;
        // The copy packs the lda-strided columns tightly, so dgetrf works with leading dimension
        // order. It overwrites large with L below a unit diagonal and U on and above it, and
        // stores 1-based row interchanges. A positive info i means U(i,i) is exactly zero.
        dgetrf_(&order, &order, large.data(), &order, largePivots.data(), &info);
        return info;
    }
    // dispatch calls the factorSmall instance whose N equals order.
    return dispatch(order, [this, a, stride]<size_t N>() { return factorSmall<N>(a, stride); });
}

int32_t DenseLU::solveLarge(char transpose, double* b) const {
    const int numberOfRhs = 1;
    int order = n;
    count(Step::substitution, order);
    int info = 0;
    // One right-hand side, transpose 'N' or 'T'; the trailing 1 is the hidden length of the
    // character argument that Fortran routines take.
    dgetrs_(&transpose, &order, &numberOfRhs, large.data(), &order, largePivots.data(), b, &order, &info, 1);
    return info;
}

int32_t DenseLU::solve(double* b) const {
    if (n <= 0) return 0;
    // Orders above smallOrder go to dgetrs; small ones always answer 0.
    if (n > smallOrder) return solveLarge('N', b);
    dispatch(n, [this, b]<size_t N>() {
        solveSmall<N>(b);
        return 0;
    });
    return 0;
}

int32_t DenseLU::factorAndSolve(const double* a, int32_t lda, int32_t order, double* b) {
    // Empty and large orders take factor then solve, and skip the solve on a nonzero info.
    if (order <= 0 || order > smallOrder) {
        const int32_t info = factor(a, lda, order);
        return info != 0 ? info : solve(b);
    }
    const auto stride = static_cast<size_t>(lda);
    // The lambda captures no this, so the small template it calls neither stores factors nor sets
    // n: a later solve uses whatever the last factor left behind.
    return dispatch(order, [a, stride, b]<size_t N>() { return factorAndSolve<N>(a, stride, b); });
}

int32_t DenseLU::solveTransposed(double* b) const {
    if (n <= 0) return 0;
    if (n > smallOrder) return solveLarge('T', b);
    dispatch(n, [this, b]<size_t N>() {
        solveTransposedSmall<N>(b);
        return 0;
    });
    return 0;
}

template <size_t N>
void DenseLU::solveTransposedSmall(double* b) const {
    // The rows of M were taken in smallRowOrder, P·M = L·U: Mᵀ = Uᵀ·Lᵀ·P,
    // so Uᵀ (lower) forward, then Lᵀ (unit upper) back, then the rows put
    // back in their places.
    double z[N];
    for (size_t c = 0; c < N; ++c) {
        double sum = b[c];
        for (size_t r = 0; r < c; ++r) sum -= small[r * N + c] * z[r];
        // Multiplies by the stored inverse of U's diagonal entry rather than dividing; z now holds
        // the forward solve with Uᵀ.
        z[c] = sum * smallInversePivots[c];
    }
    for (size_t i = 0; i < N; ++i) {
        const size_t r = N - 1 - i;
        // small[k·N + r] with k > r is L's entry below the diagonal in column r, which is row r of
        // Lᵀ; the unit diagonal needs no division.
        for (size_t k = r + 1; k < N; ++k) z[r] -= small[k * N + r] * z[k];
    }
    // Scatters through the row order: with N = 2 and smallRowOrder {1, 0}, z[0] lands in b[1].
    for (size_t r = 0; r < N; ++r) b[smallRowOrder[r]] = z[r];
}

void DenseLU::substitute(double* b) const { substitute(b, Band{}); }

void DenseLU::substitute(double* b, Band band) const {
    // Small factors hold no band extents, so the band is ignored and the full small solve runs.
    if (n <= smallOrder) {
        solve(b);
        return;
    }
    banded(b, nullptr, band, [this, b](const int32_t* ends, int32_t reach) { substituteLarge<false>(b, ends, reach); });
}

bool DenseLU::bandExtents(Band band) const {
    // Extents stay valid until the next factor clears bandFormed, so repeated passes with the same
    // band reuse them and the earlier verdict.
    if (bandFormed && formedBand == band) return bandHolds;
    bandFormed = true;
    formedBand = band;
    bandHolds = false;
    const int32_t reach = band.lower + band.upper;
    // Beyond this, the extents' work and the loops' shortness cost more
    // than the zeros save.
    if (band.lower < 0 || band.upper < 0 || 4 * reach >= n) return false;
    // Backwards through the interchanges: before step c's, restingRow[t]
    // is where the row at t after step c comes to rest.
    for (int32_t t = 0; t < n; ++t) restingRow[static_cast<size_t>(t)] = t;
    // Working from the last step back, end is one past the furthest final row that any of rows c+1
    // … c+lower reaches, and never below c+1, so the count taken from L's column c is never
    // negative. largePivots is 1-based, hence the −1. Example: with no interchanges, lower 2, n 10
    // and c 5, end is 8 and the pass touches rows 6 and 7.
    for (int32_t c = n - 1; c >= 0; --c) {
        int32_t end = c + 1;
        const int32_t last = std::min(c + band.lower, n - 1);
        for (int32_t t = c + 1; t <= last; ++t) end = std::max(end, restingRow[static_cast<size_t>(t)] + 1);
        bandEnds[static_cast<size_t>(c)] = end;
        const auto pivot = static_cast<size_t>(largePivots[static_cast<size_t>(c)] - 1);
        std::swap(restingRow[static_cast<size_t>(c)], restingRow[pivot]);
    }
    // A pivot is only ever divided by: an infinite one would leave no
    // trace in what the passes make of it. Any other entry within the
    // extents that is not finite makes the pass's result not finite, and
    // the pass is run again in full.
    const auto size = static_cast<size_t>(n);
    bool finite = true;
    // Only U's diagonal is checked here; banded catches every other entry through its check of the
    // results.
    for (size_t c = 0; c < size; ++c) finite &= std::isfinite(large[c * size + c]);
    bandHolds = finite;
    return finite;
}

template <class Pass>
void DenseLU::banded(double* b, double* second, Band band, Pass&& pass) const {
    if (!bandExtents(band)) {
        // Without usable extents the pass runs once in full.
        pass(nullptr, 0);
        return;
    }
    const auto size = static_cast<size_t>(n);
    // The inputs are saved so that a band pass whose result is not finite can be repeated in full
    // from the same numbers.
    for (size_t i = 0; i < size; ++i) bandInput[i] = b[i];
    if (second)
        for (size_t i = 0; i < size; ++i) secondInput[i] = second[i];
    pass(bandEnds.data(), band.lower + band.upper);
    bool finite = true;
    for (size_t i = 0; i < size; ++i) finite &= std::isfinite(b[i]);
    if (second)
        for (size_t i = 0; i < size; ++i) finite &= std::isfinite(second[i]);
    if (finite) return;
    // Both vectors are put back and rerun together, even when only one came out not finite.
    for (size_t i = 0; i < size; ++i) b[i] = bandInput[i];
    if (second)
        for (size_t i = 0; i < size; ++i) second[i] = secondInput[i];
    pass(nullptr, 0);
}

template <bool Bound>
void DenseLU::substituteLarge(double* b, const int32_t* ends, int32_t reach) const {
    // dgetrf's factors, column-major: P·M = L·U, its row interchanges in
    // order, L with a unit diagonal below U; for the bound, every factor's
    // magnitude and every term added.
    count(Step::substitution, n);
    const auto size = static_cast<size_t>(n);
    // Applies the row interchanges first to last, as dgetrf recorded them, which forms P·b.
    for (size_t i = 0; i < size; ++i) std::swap(b[i], b[static_cast<size_t>(largePivots[i] - 1)]);
    for (size_t c = 0; c < size; ++c) {
        const double* column = large.data() + c * size;
        if (ends) {
            // ends[c] bounds the rows of L's column c that the band lets be nonzero after the
            // interchanges.
            const size_t count = static_cast<size_t>(ends[c]) - c - 1;
            if constexpr (Bound)
                addMagnitudeFew(b + c + 1, column + c + 1, b[c], count);
            else
                subtractFew(b + c + 1, column + c + 1, b[c], count);
        } else if constexpr (Bound) {
            addMagnitudeMultiple(b + c + 1, column + c + 1, b[c], size - c - 1);
        } else {
            subtractMultiple(b + c + 1, column + c + 1, b[c], size - c - 1);
        }
    }
    for (size_t i = 0; i < size; ++i) {
        const size_t c = size - 1 - i;
        const double* column = large.data() + c * size;
        // For the bound, U's diagonal entry enters by its magnitude, as every other factor does.
        const double value = b[c] / (Bound ? std::fabs(column[c]) : column[c]);
        b[c] = value;
        if (ends) {
            // Partial pivoting can widen U's upper band to lower + upper, which is why reach is
            // the sum; rows above c − reach in column c are zero. Example: c = 3 with reach 5
            // clamps first to 0.
            const size_t first = c > static_cast<size_t>(reach) ? c - static_cast<size_t>(reach) : 0;
            if constexpr (Bound)
                addMagnitudeFew(b + first, column + first, value, c - first);
            else
                subtractFew(b + first, column + first, value, c - first);
        } else if constexpr (Bound) {
            addMagnitudeMultiple(b, column, value, c);
        } else {
            subtractMultiple(b, column, value, c);
        }
    }
}

void DenseLU::substituteAndBound(double* b, double* bound, Band band) const {
    if (n <= smallOrder) {
        // Small orders run the two as separate passes; large ones share one pass over each column.
        substitute(b);
        boundAbsoluteInverse(bound);
        return;
    }
    // Both vectors are saved, and both are restored and rerun if either comes out not finite.
    banded(b, bound, band,
           [this, b, bound](const int32_t* ends, int32_t reach) { substituteAndBoundLarge(b, bound, ends, reach); });
}

void DenseLU::substituteAndBoundLarge(double* b, double* bound, const int32_t* ends, int32_t reach) const {
    // substituteLarge's loops, both kinds side by side.
    count(Step::substitution, n);
    // Counted twice, since the pass does the work of two substitutions, one per vector.
    count(Step::substitution, n);
    const auto size = static_cast<size_t>(n);
    for (size_t i = 0; i < size; ++i) {
        const auto p = static_cast<size_t>(largePivots[i] - 1);
        std::swap(b[i], b[p]);
        // The bound takes the same interchanges as b.
        std::swap(bound[i], bound[p]);
    }
    for (size_t c = 0; c < size; ++c) {
        const double* column = large.data() + c * size;
        if (ends) {
            const size_t count = static_cast<size_t>(ends[c]) - c - 1;
            subtractFew(b + c + 1, column + c + 1, b[c], count);
            addMagnitudeFew(bound + c + 1, column + c + 1, bound[c], count);
        } else {
            subtractMultiple(b + c + 1, column + c + 1, b[c], size - c - 1);
            addMagnitudeMultiple(bound + c + 1, column + c + 1, bound[c], size - c - 1);
        }
    }
    for (size_t i = 0; i < size; ++i) {
        const size_t c = size - 1 - i;
        const double* column = large.data() + c * size;
        const double value = b[c] / column[c];
        // The bound divides by the pivot's magnitude, so weights stay non-negative wherever the
        // input bound is non-negative.
        const double weight = bound[c] / std::fabs(column[c]);
        b[c] = value;
        bound[c] = weight;
        if (ends) {
            const size_t first = c > static_cast<size_t>(reach) ? c - static_cast<size_t>(reach) : 0;
            subtractFew(b + first, column + first, value, c - first);
            addMagnitudeFew(bound + first, column + first, weight, c - first);
        } else {
            subtractMultiple(b, column, value, c);
            addMagnitudeMultiple(bound, column, weight, c);
        }
    }
}

void DenseLU::substituteTransposed(double* b) const { substituteTransposed(b, Band{}); }

void DenseLU::substituteTransposed(double* b, Band band) const {
    if (n <= smallOrder) {
        solveTransposed(b);
        return;
    }
    banded(b, nullptr, band,
           [this, b](const int32_t* ends, int32_t reach) { substituteTransposedLarge(b, ends, reach); });
}

void DenseLU::substituteTransposedLarge(double* b, const int32_t* ends, int32_t reach) const {
    // Mᵀ = Uᵀ·Lᵀ·P: Uᵀ forward and Lᵀ back, each a column's dot product,
    // then the interchanges undone in reverse order.
    count(Step::substitution, n);
    const auto size = static_cast<size_t>(n);
    for (size_t c = 0; c < size; ++c) {
        const double* column = large.data() + c * size;
        double sum = b[c];
        // Row c of Uᵀ is U's column c above the diagonal; within a band, only its last reach
        // entries can be nonzero.
        const size_t first = ends && c > static_cast<size_t>(reach) ? c - static_cast<size_t>(reach) : 0;
        for (size_t r = first; r < c; ++r) sum -= column[r] * b[r];
        b[c] = sum / column[c];
    }
    for (size_t i = 0; i < size; ++i) {
        const size_t r = size - 1 - i;
        const double* column = large.data() + r * size;
        double sum = b[r];
        // Row r of Lᵀ is L's column r below the diagonal, cut at ends[r] within a band; L's unit
        // diagonal needs no division.
        const size_t end = ends ? static_cast<size_t>(ends[r]) : size;
        for (size_t k = r + 1; k < end; ++k) sum -= column[k] * b[k];
        b[r] = sum;
    }
    // Undoing the interchanges takes them last to first, the reverse of substituteLarge's order.
    for (size_t i = size; i-- > 0;) std::swap(b[i], b[static_cast<size_t>(largePivots[i] - 1)]);
}

template <size_t N>
void DenseLU::boundAbsoluteInverseSmall(double* b) const {
    // As solveSmall, with every factor's magnitude and every term added.
    double y[N];
    // Gathers b in the row order as solveSmall does; the forward pass then adds |L|·y.
    QEL_UNROLL
    for (size_t r = 0; r < N; ++r) y[r] = b[smallRowOrder[r]];
    QEL_UNROLL
    for (size_t c = 0; c < N; ++c)
        QEL_UNROLL
        for (size_t r = c + 1; r < N; ++r) y[r] += std::fabs(small[r * N + c]) * y[c];
    QEL_UNROLL
    for (size_t i = 0; i < N; ++i) {
        const size_t c = N - 1 - i;
        // Multiplying by the inverse pivot's magnitude divides by |U(c,c)|.
        y[c] = y[c] * std::fabs(smallInversePivots[c]);
        QEL_UNROLL
        for (size_t r = 0; r < c; ++r) y[r] += std::fabs(small[r * N + c]) * y[c];
    }
    // Written back in place, as solveSmall writes its result.
    QEL_UNROLL
    for (size_t r = 0; r < N; ++r) b[r] = y[r];
}

void DenseLU::boundAbsoluteInverse(double* b) const { boundAbsoluteInverse(b, Band{}); }

void DenseLU::boundAbsoluteInverse(double* b, Band band) const {
    if (n <= 0) return;
    // Small factors ignore the band.
    if (n <= smallOrder) {
        dispatch(n, [this, b]<size_t N>() {
            boundAbsoluteInverseSmall<N>(b);
            return 0;
        });
        return;
    }
    banded(b, nullptr, band, [this, b](const int32_t* ends, int32_t reach) { substituteLarge<true>(b, ends, reach); });
}

// The order as a compile-time constant lets the compiler unroll the loops of
// these small systems completely.
template <class Body>
int32_t DenseLU::dispatch(int32_t order, Body&& body) {
    // Expands to one comparison for each size 1 … smallOrder, and || stops at the match, so only
    // the instance whose N equals order runs. An order outside that range matches none and answers
    // 0 without calling body. Example: order 3 runs body<3> and nothing else.
    return [&]<size_t... I>(std::index_sequence<I...>) {
        int32_t result = 0;
        static_cast<void>(
            ((static_cast<int32_t>(I + 1) == order ? (result = body.template operator()<I + 1>(), true) : false) ||
             ...));
        return result;
    }(std::make_index_sequence<static_cast<size_t>(smallOrder)>());
}

template <size_t N>
int32_t DenseLU::factorSmall(const double* a, size_t stride) {
    double m[N][N]; // m[row][column]
    int32_t order[N];
    double inversePivots[N];
    // Eliminates into locals and copies them into the members only when eliminate answers 0. A
    // nonzero info therefore leaves the previous small factors in place while n already holds the
    // new order.
    const int32_t info = eliminate<N>(a, stride, m, order, inversePivots);
    if (info != 0) return info;
    QEL_UNROLL
    for (size_t r = 0; r < N; ++r) {
        smallRowOrder[r] = order[r];
        smallInversePivots[r] = inversePivots[r];
        QEL_UNROLL
        for (size_t c = 0; c < N; ++c) small[r * N + c] = m[r][c];
    }
    return 0;
}

template <size_t N>
void DenseLU::solveSmall(double* b) const {
    double y[N];
    // Gathers b in the row order to form P·b, solves with the stored L, U and inverse pivots, then
    // writes the result back in place.
    QEL_UNROLL
    for (size_t r = 0; r < N; ++r) y[r] = b[smallRowOrder[r]];
    substitute<N>(small.data(), smallInversePivots.data(), y);
    QEL_UNROLL
    for (size_t r = 0; r < N; ++r) b[r] = y[r];
}

} // namespace qel
