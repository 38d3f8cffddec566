#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/Types.h"

namespace qel {

class ChainFollower;
struct TableShape;

// The optional speed side of a signal element: a kernel that runs a chain of
// elements (each fed on its only input by output 0 of the one before) sample
// by sample together, so that their recursions overlap in time, or two such
// chains side by side in vector lanes (see TwinChains), or that lets a
// kernel run its work in pieces behind another chain (see ChainFollower).
// An element opts in by deriving from it; the graph looks each element's
// kernel up once, at init, and hands kernels the chain as kernels (null for
// an element without one). Whatever a kernel does, each element does
// exactly the operations its own processing would, in their order.
//
// Threading: audio thread, between the graph's other elements; allocates
// nothing.
class ChainKernel {
public:
    // The kernels that may run one another's elements answer the same tag
    // (its address is what counts), so that a kernel recognises its own kind
    // in a chain without asking for the element's class.
    virtual const void* kernelKind() const = 0;

    // A chain with this kernel first (chain[0]), fed by `in`: processes a
    // block through its first elements, exactly as their own processing
    // would, and answers how many it processed; 0, the default, processes
    // nothing.
    virtual size_t processChain(ChainKernel* const* chain, size_t count, const scalar* in, uint64_t framesPerBuffer);
    // Two chains at once (this kernel first in the first chain): the first
    // `taken` elements of each, the same number of both. With a follower
    // (null for none) and both whole chains taken, it may do the armed
    // followers' work on samples that are final and tell the follower how
    // far (ChainFollower::takeOver), and never otherwise. Answers taken; 0,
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
    // Not owned through this interface: the element is.
    ~ChainKernel() = default;
};

} // namespace qel
