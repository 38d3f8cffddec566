#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/Types.h"

namespace qel {

class ChainKernel;
class DSPGraph;

// The graphs that read nothing but one output of a twin pair's graphs (the
// tube stages behind the two channels' equalisers), run piece by piece
// behind the pair's chains. A kernel that runs the chains sample by sample
// (ChainKernel::processTwinChains) and can fold a follower's work in (a
// table's shaping, ChainKernel::tableShape) does
// their work on the samples that are final in its own loop, so that it
// overlaps the chains' recursions instead of waiting for a loop of its own,
// and says how far it got (takeOver); the caller then lets the followers
// process the rest (advance). Each follower element processes its block in
// consecutive pieces, which gives what one call over the block gives
// (ChainKernel::processesInPieces); the follower graph then skips its elements
// at its own turn in the block.
//
// Side 0 is the leader's, side 1 the partner's. TwinChains proposes the
// followers for a block; the leader's graph arms those whose conditions
// hold, just before its kernel runs.
//
// Threading: audio thread; allocates nothing.
class ChainFollower {
public:
    static constexpr size_t Sides = 2;

    // Forgets what was proposed and armed.
    void clear();
    // Graph `graph` reads nothing but output `node` of the side's graph.
    void propose(size_t side, DSPGraph* graph, int32_t node);
    DSPGraph* proposed(size_t side) const { return sides[side].graph; }
    int32_t proposedNode(size_t side) const { return sides[side].node; }
    // The side's follower runs `count` elements from `elements` in a row,
    // the first of them reading `in`.
    void arm(size_t side, ChainKernel* const* elements, size_t count, const scalar* in);
    // Forgets what was armed, keeping what was proposed.
    void disarm();
    bool isArmed(size_t side) const { return sides[side].count > 0; }

    size_t armedCount(size_t side) const { return sides[side].count; }
    ChainKernel* armedElement(size_t side, size_t c) const { return sides[side].elements[c]; }
    const scalar* armedInput(size_t side) const { return sides[side].in; }

    // Every armed follower's samples from where it stands up to `ready`.
    void advance(uint64_t ready);
    // A kernel has done the side's follower's work itself up to `ready`,
    // exactly as advance would have.
    void takeOver(size_t side, uint64_t ready) {
        if (ready > sides[side].done) sides[side].done = ready;
    }
    uint64_t reached(size_t side) const { return sides[side].done; }

private:
    struct Side {
        DSPGraph* graph = nullptr;
        int32_t node = -1;
        ChainKernel* const* elements = nullptr;
        size_t count = 0;
        const scalar* in = nullptr;
        // Samples done.
        uint64_t done = 0;
    };
    Side sides[Sides];
};

} // namespace qel
