#include "engine/circuit/AlignedMatrix.h"

#include <xmmintrin.h>

#include <cstdlib>
#include <new>

#include "engine/core/QELException.h"
#include "engine/core/Util.h"

namespace qel {

namespace {
constexpr uint64_t lanes = 4;
constexpr size_t blockBytes = lanes * sizeof(float);
} // namespace

void AlignedMatrix::Free::operator()(float* p) const { std::free(p); }

AlignedMatrix::AlignedArray AlignedMatrix::allocate(uint64_t count) {
    // aligned_alloc wants a size that is a multiple of the alignment; a block is exactly 16 bytes.
    void* memory = std::aligned_alloc(blockBytes, (count > 0 ? count : 1) * blockBytes);
    if (!memory) throw std::bad_alloc();
    return AlignedArray(static_cast<float*>(memory));
}

AlignedMatrix::AlignedMatrix(const float* values, uint64_t rows, uint64_t columns)
    : m(rows), n(columns), nb((columns + lanes - 1) / lanes) {
    padded = allocate(nb);
    blocks = allocate(m * nb);
    for (uint64_t i = 0; i < nb * lanes; ++i) padded[i] = 0.0f;
    fill(values);
}

AlignedMatrix::~AlignedMatrix() = default;

void AlignedMatrix::fill(const float* values) {
    for (uint64_t k = 0; k < nb; ++k) {
        for (uint64_t j = 0; j < m; ++j) {
            float* block = blocks.get() + (k * m + j) * lanes;
            for (uint64_t lane = 0; lane < lanes; ++lane) {
                const uint64_t column = lanes * k + lane;
                block[lane] = column < n ? values[j + column * m] : 0.0f;
            }
        }
    }
}

void AlignedMatrix::updateMatrix(const float* values, uint64_t rows, uint64_t columns) {
    if (rows != m || columns != n)
        throw QELException("Changing matrix dimensions is not allowed in updateMatrix. Old dimensions mxn=" +
                           toString(static_cast<unsigned long>(m)) + "x" + toString(static_cast<unsigned long>(n)) +
                           ". New dimensions mxn" + toString(static_cast<unsigned long>(rows)) + "x" +
                           toString(static_cast<unsigned long>(columns)));
    fill(values);
}

void AlignedMatrix::assign(std::unique_ptr<AlignedMatrix>& target, const float* values, uint64_t rows,
                           uint64_t columns) {
    if (target && target->getColumns() == columns)
        target->updateMatrix(values, rows, columns);
    else
        target = std::make_unique<AlignedMatrix>(values, rows, columns);
}

void AlignedMatrix::multiply(const float* x, float* y, uint64_t xSize, uint64_t ySize) {
    if (xSize != n)
        throw QELException("Invalid size of the x vector in matrix-vector product. Expected " +
                           toString(static_cast<unsigned long>(n)) + ", got " +
                           toString(static_cast<unsigned long>(xSize)) + ".");
    if (ySize != m)
        throw QELException("Invalid size of the y vector in matrix-vector product. Expected " +
                           toString(static_cast<unsigned long>(m)) + ", got " +
                           toString(static_cast<unsigned long>(ySize)) + ".");
    if (nb == 0) {
        for (uint64_t j = 0; j < m; ++j) y[j] = 0.0f;
        return;
    }
    float* v = padded.get();
    for (uint64_t i = 0; i < n; ++i) v[i] = x[i];
    for (uint64_t i = n; i < nb * lanes; ++i) v[i] = 0.0f;

    const float* a = blocks.get();
    const uint64_t stride = m * lanes; // floats from one column block of a row to the next
    const uint64_t pairs = nb / 2;
    for (uint64_t j = 0; j < m; ++j) {
        const float* row = a + j * lanes;
        __m128 sum = _mm_setzero_ps();
        for (uint64_t p = 0; p < pairs; ++p) {
            const float* first = row + 2 * p * stride;
            const float* second = first + stride;
            if (p + 1 < pairs) {
                // The next pair of this row lies two column blocks (2·m blocks) further on.
                _mm_prefetch(reinterpret_cast<const char*>(second + stride), _MM_HINT_T0);
                _mm_prefetch(reinterpret_cast<const char*>(second + 2 * stride), _MM_HINT_T0);
            }
            const __m128 products = _mm_add_ps(_mm_mul_ps(_mm_load_ps(first), _mm_load_ps(v + 2 * p * lanes)),
                                               _mm_mul_ps(_mm_load_ps(second), _mm_load_ps(v + (2 * p + 1) * lanes)));
            sum = _mm_add_ps(sum, products);
        }
        if (nb % 2 != 0) {
            const uint64_t k = nb - 1;
            sum = _mm_add_ps(sum, _mm_mul_ps(_mm_load_ps(row + k * stride), _mm_load_ps(v + k * lanes)));
        }
        alignas(16) float s[lanes];
        _mm_store_ps(s, sum);
        y[j] = (s[0] + s[2]) + (s[1] + s[3]);
    }
}

} // namespace qel
