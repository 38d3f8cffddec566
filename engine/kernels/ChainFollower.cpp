/*
 * Keeps each side's candidate and scheduled elements. runUpTo feeds each element's piece output
 * into the next one, from the side's done mark up to ready.
 */
#include "engine/kernels/ChainFollower.h"

#include "engine/kernels/TwinChainKernel.h"

namespace qel {

void ChainFollower::clear() {
    for (Side& side : sides) side = Side{};
}

void ChainFollower::setCandidate(size_t side, DSPGraph* graph, int32_t node) {
    // Resetting the whole side also drops any earlier schedule and done count.
    sides[side] = Side{};
    sides[side].graph = graph;
    sides[side].node = node;
}

void ChainFollower::schedule(size_t side, TwinChainKernel* const* elements, size_t count, const scalar* in) {
    sides[side].elements = elements;
    sides[side].count = count;
    sides[side].in = in;
    sides[side].done = 0;
}

void ChainFollower::unschedule() {
    for (Side& side : sides) {
        side.elements = nullptr;
        side.count = 0;
        side.in = nullptr;
        side.done = 0;
    }
}

void ChainFollower::runUpTo(uint64_t ready) {
    for (Side& side : sides) {
        // Skips a side that has nothing scheduled or is already there: after markDone(side, 64),
        // runUpTo(64) redoes nothing.
        if (side.count == 0 || ready <= side.done) continue;
        const scalar* in = side.in;
        for (size_t c = 0; c < side.count; ++c) {
            TwinChainKernel* element = side.elements[c];
            element->processPiece(in, side.done, ready);
            in = element->pieceOutput();
        }
        side.done = ready;
    }
}

} // namespace qel
