#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/Types.h"
#include "engine/kernels/DirectFormState.h"
#include "engine/kernels/TwinChainKernel.h"

namespace qel {

// The chain kernel of the recursive sections of order N in direct form I
// (DirectFormSection):
//   y = b0 x + b1 x1 + ... + bN xN - a1 y1 - ... - aN yN
// It reads and writes the state each section owns (DirectFormState), so
// that it can run a chain of such sections, or two chains side by side, with
// each section's values in registers. A chain takes the section's own step
// (DirectFormState::step) and the vector lanes its operations in the same
// order, so a chain run gives the same bits as the sections one after the
// other.
//
// Threading: audio thread, like the element's processing; allocates nothing.
template <int N>
class DirectFormKernel : public TwinChainKernel {
public:
    // One tag per order: sections of the same order run in one another's kernels.
    const void* kernelKind() const final { return &kind; }

    // Up to four sections of this order in a chain (a cascade of equal
    // sections, as an equaliser has) run sample by sample together, each
    // computing exactly what its own block processing would; sections
    // without a chain output (chainOutput), elements of another kind and
    // missing buffers end the chain.
    size_t processChain(ChainKernel* const* chain, size_t count, const scalar* in, uint64_t framesPerBuffer) override;
    // Two such chains (two channels' equalisers) at once, the same number of
    // sections of each (up to four), every section in a vector lane of its
    // own; each section computes exactly what its own block processing
    // would, with its own coefficients. Needs AVX2 (InstructionSet);
    // otherwise, or without a section on either side, processes nothing.
    // When it takes both whole chains and a side's follower is one element
    // whose work is a table's shaping (TwinChainKernel::tableShape), it
    // shapes that side's samples in its own loop, a few steps behind the last
    // section.
    size_t processTwinChains(ChainKernel* const* chain, size_t count, const scalar* in, ChainKernel* const* twinChain,
                             size_t twinCount, const scalar* twinIn, uint64_t framesPerBuffer,
                             ChainFollower* follower) override;

protected:
    DirectFormKernel() = default;
    ~DirectFormKernel() = default;

    // The buffer a chain run writes the section's output to; null while the
    // section must run on its own (a per-sample handler, no buffer).
    virtual scalar* chainOutput() const = 0;
    // The section's coefficients and history, which a chain run reads and
    // moves on.
    virtual DirectFormState<N>& sectionState() = 0;

private:
    // The chain's sections over one block (outputs to out), states held in registers.
    template <size_t S>
    static void runChain(DirectFormKernel* const* sections, scalar* const* out, const scalar* in,
                         uint64_t framesPerBuffer);
    // Up to four sections that processChain accepts, from the start of
    // chain, and their outputs.
    static size_t chainSections(ChainKernel* const* chain, size_t count, DirectFormKernel** sections, scalar** out);
    // runChain for two chains of S sections, each section in a lane.
    template <size_t S>
    static void runTwinChains(DirectFormKernel* const* sections, scalar* const* out, const scalar* in,
                              DirectFormKernel* const* twins, scalar* const* twinOut, const scalar* twinIn,
                              uint64_t framesPerBuffer, ChainFollower* follower);

    static constexpr char kind = 0;
};

extern template class DirectFormKernel<1>;
extern template class DirectFormKernel<2>;
extern template class DirectFormKernel<3>;

} // namespace qel
