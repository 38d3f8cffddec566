/*
 * Backs a stamp with one zero-filled buffer and a table of row pointers into it; fill and
 * setTwoTerminal then write that buffer in place.
 */
#include "engine/circuit/StampBlock.h"

#include <algorithm>

namespace qel {

StampBlock::StampBlock(int32_t rows, int32_t columns)
    : columnCount(columns), storage(static_cast<size_t>(rows) * static_cast<size_t>(columns), 0.0),
      rowPointers(static_cast<size_t>(rows), nullptr) {
    // The pointers stay valid because no member resizes storage after construction, and copying is
    // deleted.
    for (int32_t r = 0; r < rows; ++r)
        rowPointers[static_cast<size_t>(r)] = storage.data() + static_cast<size_t>(r) * static_cast<size_t>(columns);
}

void StampBlock::fill(double value) { std::fill(storage.begin(), storage.end(), value); }

void StampBlock::setTwoTerminal(double g) {
    // The block must be at least 2 × 2.
    at(0, 0) = g;
    at(0, 1) = -g;
    at(1, 0) = -g;
    at(1, 1) = g;
}

} // namespace qel
