#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/Types.h"

namespace qel {

// The optional speed side of a signal element: a kernel that runs a chain of
// elements (each fed on its only input by output 0 of the one before) sample
// by sample together, so that their recursions overlap in time. An element
// opts in by deriving from it (the kernels of engine/kernels do); the graph
// looks each element's kernel up once, at init, and hands kernels the chain
// as kernels (null for an element without one). Whatever a kernel does,
// each element does exactly the operations its own processing would, in
// their order. Chains of different graphs run together through the other
// half of the hook, ChainPairing.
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

protected:
    // Not owned through this interface: the element is.
    ~ChainKernel() = default;
};

} // namespace qel
