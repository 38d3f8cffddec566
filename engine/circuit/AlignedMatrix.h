#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace qel {

// A dense double-precision m×n matrix laid out for four-lane products. A
// block is four doubles, 32-byte aligned; with nb = ceil(n/4) column blocks,
// block k·m + j holds row j's entries in columns 4k … 4k+3, 0 in lanes at
// column n and beyond. multiply sums each row's blocks two at a time into a
// four-lane sum and ends with (lane 0 + lane 2) + (lane 1 + lane 3): the same
// inputs give the same bits on every call.
//
// Threading: multiply uses scratch space inside the matrix, so one product
// at a time per matrix. Only the constructor allocates.
class AlignedMatrix {
public:
    // values: column-major m×n (row j, column c at j + c·m).
    AlignedMatrix(const double* values, uint64_t rows, uint64_t columns);
    ~AlignedMatrix();
    AlignedMatrix(const AlignedMatrix&) = delete;
    AlignedMatrix& operator=(const AlignedMatrix&) = delete;

    // Refills from column-major values of the same dimensions; other
    // dimensions throw QELException and leave the matrix as it was.
    void updateMatrix(const double* values, uint64_t rows, uint64_t columns);
    // y := M·x. Throws QELException unless xSize = n and ySize = m.
    void multiply(const double* x, double* y, uint64_t xSize, uint64_t ySize);

    // What the solvers do with a new matrix: refill the one they hold when
    // its column count matches, otherwise replace it by a new one.
    static void assign(std::unique_ptr<AlignedMatrix>& target, const double* values, uint64_t rows, uint64_t columns);

    uint64_t getRows() const { return m; }
    uint64_t getColumns() const { return n; }

private:
    struct Free {
        void operator()(double* p) const;
    };
    using AlignedArray = std::unique_ptr<double[], Free>;

    static AlignedArray allocate(uint64_t blocks);
    void fill(const double* values);

    AlignedArray blocks;
    AlignedArray padded;
    uint64_t m = 0;
    uint64_t n = 0;
    uint64_t nb = 0;
};

} // namespace qel
