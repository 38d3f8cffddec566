/*
 * Stores a column-major double matrix in 32-byte-aligned blocks of four and multiplies it by
 * vectors. The constructor allocates the block array and a scratch vector of nb·4 doubles, then
 * fill copies the values in. updateMatrix refills the same storage, and assign calls it whenever
 * the column count matches. multiply copies x into the zero-padded scratch, so every block sums
 * four full lanes with no tail case. It then reduces each row's lanes in one fixed order.
 */
#include "engine/circuit/AlignedMatrix.h"

#include <cstdlib>
#include <new>

#include "engine/core/QELException.h"
#include "engine/core/Util.h"

namespace qel {

namespace {
constexpr uint64_t lanes = 4;
constexpr size_t blockBytes = lanes * sizeof(double);
} // namespace

void AlignedMatrix::Free::operator()(double* p) const { std::free(p); }

// count is in blocks. Zero is raised to one block, so aligned_alloc never gets size 0 and a matrix
// with no rows or columns still holds valid pointers.
AlignedMatrix::AlignedArray AlignedMatrix::allocate(uint64_t count) {
    // aligned_alloc wants a size that is a multiple of the alignment; a block is exactly 32 bytes.
    void* memory = std::aligned_alloc(blockBytes, (count > 0 ? count : 1) * blockBytes);
    if (!memory) throw std::bad_alloc();
    return AlignedArray(static_cast<double*>(memory));
}

// nb rounds up: 5 columns give nb = (5+3)/4 = 2, and the second block holds column 4 and three
// zero lanes.
AlignedMatrix::AlignedMatrix(const double* values, uint64_t rows, uint64_t columns)
    : m(rows), n(columns), nb((columns + lanes - 1) / lanes) {
    padded = allocate(nb);
    blocks = allocate(m * nb);
    for (uint64_t i = 0; i < nb * lanes; ++i) padded[i] = 0.0;
    fill(values);
}

AlignedMatrix::~AlignedMatrix() = default;

void AlignedMatrix::fill(const double* values) {
    for (uint64_t k = 0; k < nb; ++k) {
        for (uint64_t j = 0; j < m; ++j) {
            // Block (k, j) starts at double (k·m + j)·4, so one column group's m row blocks sit
            // side by side. For m = 3, row 1 in group k = 1 is block 4, doubles 16 to 19.
            double* block = blocks.get() + (k * m + j) * lanes;
            for (uint64_t lane = 0; lane < lanes; ++lane) {
                const uint64_t column = lanes * k + lane;
                block[lane] = column < n ? values[j + column * m] : 0.0;
            }
        }
    }
}

void AlignedMatrix::updateMatrix(const double* values, uint64_t rows, uint64_t columns) {
    if (rows != m || columns != n)
        throw QELException("Changing matrix dimensions is not allowed in updateMatrix. Old dimensions mxn=" +
                           toString(static_cast<unsigned long>(m)) + "x" + toString(static_cast<unsigned long>(n)) +
                           ". New dimensions mxn" + toString(static_cast<unsigned long>(rows)) + "x" +
                           toString(static_cast<unsigned long>(columns)));
    fill(values);
}

void AlignedMatrix::assign(std::unique_ptr<AlignedMatrix>& target, const double* values, uint64_t rows,
                           uint64_t columns) {
    // Only the column count is checked here, so a different row count still reaches updateMatrix,
    // which throws.
    if (target && target->getColumns() == columns)
        target->updateMatrix(values, rows, columns);
    else
        target = std::make_unique<AlignedMatrix>(values, rows, columns);
}

void AlignedMatrix::multiply(const double* x, double* y, uint64_t xSize, uint64_t ySize) {
    if (xSize != n)
        throw QELException("Invalid size of the x vector in matrix-vector product. Expected " +
                           toString(static_cast<unsigned long>(n)) + ", got " +
                           toString(static_cast<unsigned long>(xSize)) + ".");
    if (ySize != m)
        throw QELException("Invalid size of the y vector in matrix-vector product. Expected " +
                           toString(static_cast<unsigned long>(m)) + ", got " +
                           toString(static_cast<unsigned long>(ySize)) + ".");
    // nb is 0 only when n is 0, and M·x is then the zero vector.
    if (nb == 0) {
        for (uint64_t j = 0; j < m; ++j) y[j] = 0.0;
        return;
    }
    double* v = padded.get();
    for (uint64_t i = 0; i < n; ++i) v[i] = x[i];
    // The blocks already hold 0 in these lanes, but 0 times a stale infinity or NaN left in the
    // scratch would still make the sum NaN.
    for (uint64_t i = n; i < nb * lanes; ++i) v[i] = 0.0;

    const double* a = blocks.get();
    const uint64_t stride = m * lanes; // doubles from one column block of a row to the next
    // Blocks go two per step. An odd nb leaves its last block to the tail below: nb = 3 gives one
    // pair (blocks 0 and 1) plus block 2.
    const uint64_t pairs = nb / 2;
    for (uint64_t j = 0; j < m; ++j) {
        const double* row = a + j * lanes;
        // Four independent lane sums, each kept in its own order, so that the
        // compiler may vectorise them without changing a single bit.
        double sum[lanes] = {0.0, 0.0, 0.0, 0.0};
        for (uint64_t p = 0; p < pairs; ++p) {
            const double* first = row + 2 * p * stride;
            const double* second = first + stride;
            const double* v1 = v + 2 * p * lanes;
            const double* v2 = v1 + lanes;
            for (uint64_t lane = 0; lane < lanes; ++lane)
                sum[lane] += first[lane] * v1[lane] + second[lane] * v2[lane];
        }
        if (nb % 2 != 0) {
            const uint64_t k = nb - 1;
            const double* last = row + k * stride;
            const double* vk = v + k * lanes;
            for (uint64_t lane = 0; lane < lanes; ++lane) sum[lane] += last[lane] * vk[lane];
        }
        y[j] = (sum[0] + sum[2]) + (sum[1] + sum[3]);
    }
}

} // namespace qel
