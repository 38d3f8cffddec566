/*
 * Keeps, for each side, the proposed follower graph and its armed run of elements, and moves each
 * armed run forward to a sample count. propose resets the side entirely, and arm installs the
 * elements and restarts progress at 0. advance processes each run's piece from where it stood up
 * to the given count, feeding each element the previous element's pieceOutput.
 */
#include "engine/core/ChainFollower.h"

#include "engine/core/ChainKernel.h"

namespace qel {

void ChainFollower::clear() {
    for (Side& side : sides) side = Side{};
}

void ChainFollower::propose(size_t side, DSPGraph* graph, int32_t node) {
    sides[side] = Side{};
    sides[side].graph = graph;
    sides[side].node = node;
}

void ChainFollower::arm(size_t side, ChainKernel* const* elements, size_t count, const scalar* in) {
    sides[side].elements = elements;
    sides[side].count = count;
    sides[side].in = in;
    sides[side].done = 0;
}

void ChainFollower::disarm() {
    for (Side& side : sides) {
        side.elements = nullptr;
        side.count = 0;
        side.in = nullptr;
        side.done = 0;
    }
}

void ChainFollower::advance(uint64_t ready) {
    for (Side& side : sides) {
        // Skips unarmed sides and those already at or past `ready`, for example after takeOver.
        if (side.count == 0 || ready <= side.done) continue;
        const scalar* in = side.in;
        for (size_t c = 0; c < side.count; ++c) {
            ChainKernel* element = side.elements[c];
            element->processPiece(in, side.done, ready);
            in = element->pieceOutput();
        }
        // The next advance starts where this one ended.
        side.done = ready;
    }
}

} // namespace qel
