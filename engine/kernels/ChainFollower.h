#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/Types.h"

namespace qel {

class TwinChainKernel;
class DSPGraph;

// The graphs that read nothing but one output of a twin pair's graphs (a
// stage behind each of two channels' filters), run piece by piece behind the
// pair's chains. A kernel that runs the chains sample by sample
// (TwinChainKernel::processTwinChains) and can fold a follower's work in (a
// table's shaping, TwinChainKernel::tableShape) does their work on the
// samples that are final in its own loop, so that it overlaps the chains'
// recursions instead of waiting for a loop of its own, and says how far it
// got (markDone); the caller then lets the followers process the rest
// (runUpTo). Each follower element processes its block in consecutive
// pieces, which gives what one call over the block gives
// (TwinChainKernel::processesInPieces); the follower graph then skips its
// elements at its own turn in the block.
//
// Side 0 is the leader's, side 1 the partner's. TwinChains names each side's
// candidate for a block; just before the pair's kernel runs it schedules the
// candidates whose conditions hold.
//
// Threading: audio thread; allocates nothing.
class ChainFollower {
public:
    static constexpr size_t Sides = 2;

    // Forgets the candidates and what was scheduled.
    void clear();
    // Graph `graph` reads nothing but output `node` of the side's graph: it
    // may follow the side's chain this block.
    void setCandidate(size_t side, DSPGraph* graph, int32_t node);
    DSPGraph* candidate(size_t side) const { return sides[side].graph; }
    int32_t candidateNode(size_t side) const { return sides[side].node; }
    // The side's follower runs `count` elements from `elements` in a row
    // (each processing in pieces), the first of them reading `in`.
    void schedule(size_t side, TwinChainKernel* const* elements, size_t count, const scalar* in);
    // Forgets what was scheduled, keeping the candidates.
    void unschedule();
    bool isScheduled(size_t side) const { return sides[side].count > 0; }

    size_t scheduledCount(size_t side) const { return sides[side].count; }
    TwinChainKernel* scheduledElement(size_t side, size_t c) const { return sides[side].elements[c]; }
    const scalar* scheduledInput(size_t side) const { return sides[side].in; }

    // Every scheduled follower's samples from where it stands up to `ready`.
    void runUpTo(uint64_t ready);
    // A kernel has done the side's follower's work itself up to `ready`,
    // exactly as runUpTo would have.
    void markDone(size_t side, uint64_t ready) {
        if (ready > sides[side].done) sides[side].done = ready;
    }
    uint64_t doneUpTo(size_t side) const { return sides[side].done; }

private:
    struct Side {
        DSPGraph* graph = nullptr;
        int32_t node = -1;
        TwinChainKernel* const* elements = nullptr;
        size_t count = 0;
        const scalar* in = nullptr;
        // Samples done.
        uint64_t done = 0;
    };
    Side sides[Sides];
};

} // namespace qel
