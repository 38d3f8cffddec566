#include "engine/circuit/DenseLU.h"

#include <cmath>
#include <utility>

#include "engine/circuit/Lapack.h"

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

template <size_t N>
int32_t DenseLU::factorSmall(const double* a, size_t stride) {
    double* lu = small.data();
    for (size_t c = 0; c < N; ++c)
        for (size_t r = 0; r < N; ++r) lu[c * N + r] = a[c * stride + r];
    for (size_t k = 0; k < N; ++k) {
        double* column = lu + k * N;
        size_t pivot = k;
        double largest = std::fabs(column[k]);
        for (size_t r = k + 1; r < N; ++r) {
            const double magnitude = std::fabs(column[r]);
            if (magnitude > largest) {
                largest = magnitude;
                pivot = r;
            }
        }
        smallPivots[k] = static_cast<int32_t>(pivot);
        // A NaN pivot is no better than a zero one: neither gives usable factors.
        if (!(largest > 0.0)) return static_cast<int32_t>(k) + 1;
        if (pivot != k)
            for (size_t c = 0; c < N; ++c) std::swap(lu[c * N + k], lu[c * N + pivot]);
        const double inverse = 1.0 / column[k];
        smallInversePivots[k] = inverse;
        for (size_t r = k + 1; r < N; ++r) column[r] *= inverse;
        for (size_t c = k + 1; c < N; ++c) {
            double* target = lu + c * N;
            const double factorK = target[k];
            for (size_t r = k + 1; r < N; ++r) target[r] -= column[r] * factorK;
        }
    }
    return 0;
}

template <size_t N>
void DenseLU::solveSmall(double* b) const {
    const double* lu = small.data();
    for (size_t k = 0; k < N; ++k) {
        const size_t pivot = static_cast<size_t>(smallPivots[k]);
        if (pivot != k) std::swap(b[k], b[pivot]);
    }
    // L has a unit diagonal.
    for (size_t c = 0; c < N; ++c) {
        const double value = b[c];
        const double* column = lu + c * N;
        for (size_t r = c + 1; r < N; ++r) b[r] -= column[r] * value;
    }
    for (size_t c = N; c-- > 0;) {
        const double* column = lu + c * N;
        // The reciprocal kept by factor: no division on this chain.
        const double value = b[c] * smallInversePivots[c];
        b[c] = value;
        for (size_t r = 0; r < c; ++r) b[r] -= column[r] * value;
    }
}

} // namespace qel
