#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/ChainKernel.h"
#include "engine/core/Types.h"

namespace qel {

class ChainFollower;
struct TableShape;

// A chain kernel that can also run two graphs' chains side by side in
// vector lanes (TwinChains), or whose element can run piece by piece behind
// another graph's chain (ChainFollower). TwinChains finds it among the
// graph's kernels; the graph itself knows only ChainKernel. Whatever it
// does, each element does exactly the operations its own processing would,
// in their order.
//
// Threading: audio thread, between the graph's other elements; allocates
// nothing.
class TwinChainKernel : public ChainKernel {
public:
    // Two chains at once (this kernel first in the first chain): the first
    // `taken` elements of each, the same number of both. With a follower
    // (null for none) and both whole chains taken, it may do the scheduled
    // followers' work on samples that are final and tell the follower how
    // far (ChainFollower::markDone), and never otherwise. Answers taken; 0,
    // the default, processes nothing.
    virtual size_t processTwinChains(ChainKernel* const* chain, size_t count, const scalar* in,
                                     ChainKernel* const* twinChain, size_t twinCount, const scalar* twinIn,
                                     uint64_t framesPerBuffer, ChainFollower* follower);

    // Whether the element, with one input and one output port, may process
    // its block in consecutive pieces through processPiece, with the same
    // result as one block over it, under its current settings. False unless
    // an element says otherwise.
    virtual bool processesInPieces() const;
    // Samples [from, to) of the block: reads in[from, to) and writes them to
    // pieceOutput() at the same places. Only while processesInPieces().
    virtual void processPiece(const scalar* in, uint64_t from, uint64_t to);
    // The buffer processPiece writes (output 0); null, the default, for none.
    virtual scalar* pieceOutput() const;
    // When the element's whole work on a sample is a table's shaping: the
    // shaping, so that a kernel running ahead of it may fold it into its own
    // loop. False, the default, otherwise.
    virtual bool tableShape(TableShape& shape) const;

protected:
    ~TwinChainKernel() = default;
};

} // namespace qel
