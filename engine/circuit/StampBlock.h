#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/Types.h"

namespace qel {

// Storage for one stamp of a component: rows × columns floats, each row
// contiguous, handed to the MNA context as an array of row pointers. Sized
// once, so handing it out per sample allocates nothing.
class StampBlock {
public:
    StampBlock(int32_t rows, int32_t columns);
    StampBlock(const StampBlock&) = delete;
    StampBlock& operator=(const StampBlock&) = delete;

    // Row pointers; row r, column c is rows()[r][c].
    double** rows() { return rowPointers.data(); }
    double& at(int32_t row, int32_t column) {
        return storage[static_cast<size_t>(row) * static_cast<size_t>(columnCount) + static_cast<size_t>(column)];
    }
    void fill(double value);
    // A conductance g between the two nodes of a 2 × 2 block: [[g, -g], [-g, g]].
    void setTwoTerminal(double g);

private:
    int32_t columnCount;
    std::vector<double> storage;
    std::vector<double*> rowPointers;
};

} // namespace qel
