#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/Types.h"

namespace qel {

// What a graph of the block method asks, during its block, of whoever runs
// its chains together with other graphs' (TwinChains): which of its elements
// another graph's kernel has processed already, and whether a chain of its
// own runs together with a partner's. The graph knows only this interface;
// the pairing and its bookkeeping stay with the implementation.
//
// Threading: audio thread, inside the graph's block; allocates nothing.
class ChainSharing {
public:
    // The elements from position `start` of graph `seat`'s order on that
    // another graph's kernel has processed this block: answers how many (0
    // for none) and forgets them, so the graph skips them once.
    virtual size_t takeLent(size_t seat, size_t& start) = 0;
    // Graph `seat`'s chain from position p (`chain` live elements, the first
    // fed by `in`, its first element with a kernel): runs it together with
    // what it is paired with this block, if anything; answers how many of
    // its elements were processed (0: none, the graph runs them itself).
    virtual size_t runShared(size_t seat, size_t p, size_t chain, const scalar* in, uint64_t framesPerBuffer) = 0;

protected:
    // Not owned through this interface.
    ~ChainSharing() = default;
};

} // namespace qel
