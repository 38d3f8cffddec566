#include "engine/circuit/DenseLU.h"

#include <cmath>
#include <utility>

#include "engine/circuit/Lapack.h"

// Unrolled completely, every index into the local arrays below is a
// constant and the arrays can stay in registers.
#if defined(__clang__)
#define QEL_UNROLL
#else
#define QEL_UNROLL _Pragma("GCC unroll 16")
#endif
#define QEL_INLINE inline __attribute__((always_inline))

namespace qel {

static_assert(sizeof(int32_t) == sizeof(int), "LAPACK integers are 32 bits here");

void DenseLU::reserve(int32_t order) {
    if (order <= smallOrder) return;
    const size_t count = static_cast<size_t>(order);
    if (large.size() < count * count) large.resize(count * count);
    if (largePivots.size() < count) largePivots.resize(count);
}

int32_t DenseLU::factor(const double* a, int32_t lda, int32_t order) {
    n = order;
    if (order <= 0) return 0;
    const size_t rows = static_cast<size_t>(order);
    const size_t stride = static_cast<size_t>(lda);
    if (order > smallOrder) {
        reserve(order);
        for (size_t c = 0; c < rows; ++c)
            for (size_t r = 0; r < rows; ++r) large[c * rows + r] = a[c * stride + r];
        int info = 0;
        dgetrf_(&order, &order, large.data(), &order, largePivots.data(), &info);
        return info;
    }
    return dispatch(order, [this, a, stride]<size_t N>() { return factorSmall<N>(a, stride); });
}

int32_t DenseLU::solve(double* b) const {
    if (n <= 0) return 0;
    if (n > smallOrder) {
        const char transpose = 'N';
        const int numberOfRhs = 1;
        int order = n;
        int info = 0;
        dgetrs_(&transpose, &order, &numberOfRhs, large.data(), &order, largePivots.data(), b, &order, &info, 1);
        return info;
    }
    dispatch(n, [this, b]<size_t N>() {
        solveSmall<N>(b);
        return 0;
    });
    return 0;
}

// The order as a compile-time constant lets the compiler unroll the loops of
// these small systems completely.
template <class Body>
int32_t DenseLU::dispatch(int32_t order, Body&& body) {
    return [&]<size_t... I>(std::index_sequence<I...>) {
        int32_t result = 0;
        static_cast<void>(
            ((static_cast<int32_t>(I + 1) == order ? (result = body.template operator()<I + 1>(), true) : false) ||
             ...));
        return result;
    }(std::make_index_sequence<static_cast<size_t>(smallOrder)>());
}

// The factorisation works on a local copy whose every index is a
// compile-time constant once the loops are unrolled, so that it can live in
// registers; a row interchange is a conditional swap of two whole rows.
// Taking the rows below the diagonal in turn and swapping whenever one is
// strictly larger than the current pivot brings the first entry of largest
// magnitude to the diagonal, as LAPACK's rule does; the rows below may end in
// another order, which changes nothing in their elimination.
template <size_t N>
QEL_INLINE int32_t DenseLU::eliminate(const double* a, size_t stride, double (&m)[N][N], int32_t (&order)[N],
                                      double (&inversePivots)[N]) {
    QEL_UNROLL
    for (size_t r = 0; r < N; ++r) {
        order[r] = static_cast<int32_t>(r);
        QEL_UNROLL
        for (size_t c = 0; c < N; ++c) m[r][c] = a[c * stride + r];
    }
    QEL_UNROLL
    for (size_t k = 0; k < N; ++k) {
        QEL_UNROLL
        for (size_t r = k + 1; r < N; ++r) {
            if (std::fabs(m[r][k]) > std::fabs(m[k][k])) {
                QEL_UNROLL
                for (size_t c = 0; c < N; ++c) std::swap(m[k][c], m[r][c]);
                std::swap(order[k], order[r]);
            }
        }
        // A NaN pivot is no better than a zero one: neither gives usable factors.
        if (!(std::fabs(m[k][k]) > 0.0)) return static_cast<int32_t>(k) + 1;
        const double inverse = 1.0 / m[k][k];
        inversePivots[k] = inverse;
        QEL_UNROLL
        for (size_t r = k + 1; r < N; ++r) m[r][k] *= inverse;
        QEL_UNROLL
        for (size_t c = k + 1; c < N; ++c)
            QEL_UNROLL
            for (size_t r = k + 1; r < N; ++r) m[r][c] -= m[r][k] * m[k][c];
    }
    return 0;
}

template <size_t N>
QEL_INLINE void DenseLU::substitute(const double* lu, const double* inversePivots, double (&y)[N]) {
    // L has a unit diagonal.
    QEL_UNROLL
    for (size_t c = 0; c < N; ++c)
        QEL_UNROLL
        for (size_t r = c + 1; r < N; ++r) y[r] -= lu[r * N + c] * y[c];
    QEL_UNROLL
    for (size_t i = 0; i < N; ++i) {
        const size_t c = N - 1 - i;
        // The reciprocal kept by the elimination: no division on this chain.
        y[c] = y[c] * inversePivots[c];
        QEL_UNROLL
        for (size_t r = 0; r < c; ++r) y[r] -= lu[r * N + c] * y[c];
    }
}

template <size_t N>
int32_t DenseLU::factorSmall(const double* a, size_t stride) {
    double m[N][N]; // m[row][column]
    int32_t order[N];
    double inversePivots[N];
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
    QEL_UNROLL
    for (size_t r = 0; r < N; ++r) y[r] = b[smallRowOrder[r]];
    substitute<N>(small.data(), smallInversePivots.data(), y);
    QEL_UNROLL
    for (size_t r = 0; r < N; ++r) b[r] = y[r];
}

template <size_t N>
int32_t DenseLU::factorAndSolve(const double* a, size_t lda, double* b) {
    static_assert(N >= 1 && N <= static_cast<size_t>(smallOrder));
    double m[N][N];
    int32_t order[N];
    double inversePivots[N];
    const int32_t info = eliminate<N>(a, lda, m, order, inversePivots);
    if (info != 0) return info;
    double y[N];
    QEL_UNROLL
    for (size_t r = 0; r < N; ++r) y[r] = b[order[r]];
    substitute<N>(&m[0][0], inversePivots, y);
    QEL_UNROLL
    for (size_t r = 0; r < N; ++r) b[r] = y[r];
    return 0;
}

// The orders the Newton solver's fixed-size path uses.
template int32_t DenseLU::factorAndSolve<1>(const double*, size_t, double*);
template int32_t DenseLU::factorAndSolve<2>(const double*, size_t, double*);
template int32_t DenseLU::factorAndSolve<3>(const double*, size_t, double*);
template int32_t DenseLU::factorAndSolve<4>(const double*, size_t, double*);
template int32_t DenseLU::factorAndSolve<5>(const double*, size_t, double*);
template int32_t DenseLU::factorAndSolve<6>(const double*, size_t, double*);
template int32_t DenseLU::factorAndSolve<7>(const double*, size_t, double*);
template int32_t DenseLU::factorAndSolve<8>(const double*, size_t, double*);

} // namespace qel
