#include "engine/circuit/DenseLU.h"

#include <cmath>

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
    double* lu = small.data();
    for (size_t c = 0; c < rows; ++c)
        for (size_t r = 0; r < rows; ++r) lu[c * rows + r] = a[c * stride + r];
    for (size_t k = 0; k < rows; ++k) {
        double* column = lu + k * rows;
        size_t pivot = k;
        double largest = std::fabs(column[k]);
        for (size_t r = k + 1; r < rows; ++r) {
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
            for (size_t c = 0; c < rows; ++c) std::swap(lu[c * rows + k], lu[c * rows + pivot]);
        const double inverse = 1.0 / column[k];
        for (size_t r = k + 1; r < rows; ++r) column[r] *= inverse;
        for (size_t c = k + 1; c < rows; ++c) {
            double* target = lu + c * rows;
            const double factorK = target[k];
            if (factorK == 0.0) continue;
            for (size_t r = k + 1; r < rows; ++r) target[r] -= column[r] * factorK;
        }
    }
    return 0;
}

int32_t DenseLU::solve(double* b) const {
    if (n <= 0) return 0;
    const size_t rows = static_cast<size_t>(n);
    if (n > smallOrder) {
        const char transpose = 'N';
        const int numberOfRhs = 1;
        int order = n;
        int info = 0;
        dgetrs_(&transpose, &order, &numberOfRhs, large.data(), &order, largePivots.data(), b, &order, &info, 1);
        return info;
    }
    const double* lu = small.data();
    for (size_t k = 0; k < rows; ++k) {
        const size_t pivot = static_cast<size_t>(smallPivots[k]);
        if (pivot != k) std::swap(b[k], b[pivot]);
    }
    // L has a unit diagonal.
    for (size_t c = 0; c < rows; ++c) {
        const double value = b[c];
        if (value == 0.0) continue;
        const double* column = lu + c * rows;
        for (size_t r = c + 1; r < rows; ++r) b[r] -= column[r] * value;
    }
    for (size_t c = rows; c-- > 0;) {
        const double* column = lu + c * rows;
        b[c] /= column[c];
        const double value = b[c];
        for (size_t r = 0; r < c; ++r) b[r] -= column[r] * value;
    }
    return 0;
}

} // namespace qel
