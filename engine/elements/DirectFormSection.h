#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/ChainKernel.h"
#include "engine/core/SingleOutputFilter.h"

namespace qel {

// The recursive section of order N in direct form I that BiQuad (N = 2),
// FirstOrderIIR (N = 1) and ThirdOrderIIR (N = 3) are made of:
//   y = b0 x + b1 x1 + ... + bN xN - a1 y1 - ... - aN yN
// "A" holds a1..aN (the normalised denominator without its leading 1, so its
// values are subtracted), "B" holds b0..bN.
//
// Every path evaluates the output in exactly that order, one operation at a
// time (t = b0 x; t = t + b1 x1; ...; y = t - aN yN), so the same input gives
// the same bits in blocks of any size, sample by sample and through the
// Iterative method. The partial sum of the Iterative method is evaluated as
// t = b2 x2 + b1 x1, then + b3 x3 ..., then - a1 y1 ... (b1 x1 - a1 y1 for
// N = 1).
//
// Messages start with the class name the concrete section hands over
// ("BiQuad: Invalid number of A values 3").
//
// Threading: init, setMaxBlockSize, samplingRateChanged, setPropertiesHandler
// and reset on the main thread (or between blocks); process, iterate and
// endIteration on the audio thread; propertyChanged and setCoefficients
// between blocks. Nothing allocates while processing.
template <int N>
class DirectFormSection : public SingleOutputFilter, public ChainKernel {
    static_assert(N >= 1, "a recursive section has at least one pole");

public:
    using SingleOutputFilter::init;
    using SingleOutputFilter::process;
    using SingleOutputFilter::propertyChanged;

    ~DirectFormSection() override;

    // One tag per order: sections of the same order run in one another's kernels.
    const void* kernelKind() const final { return &kind; }

    // "A" (N values) or "B" (N + 1 values), "A" compared first; other names are
    // rejected. Acts from the next sample; the state is kept.
    void propertyChanged(const std::string& name, const std::shared_ptr<std::vector<scalar>>& values) override;

    // Block processing with the state held in registers over the block; in
    // and out may be the same buffer.
    void process(const scalar* in, scalar* out, uint64_t framesPerBuffer) override;
    // Per-sample path (calculate(input, y1) on the handler, then process(input))
    // when the attached handler asks for it, otherwise block processing.
    void process(const std::vector<const scalar*>& inputs, const std::vector<scalar*>& outputs,
                 uint64_t framesPerBuffer) override;
    // One sample; the state moves on.
    scalar process(scalar in) override;

    // Up to four sections of this order in a chain (a cascade of equal
    // sections, as an equaliser has) run sample by sample together, each
    // computing exactly what its own block processing would; sections with a
    // per-sample handler, elements of another kind and missing buffers end
    // the chain.
    size_t processChain(ChainKernel* const* chain, size_t count, const scalar* in, uint64_t framesPerBuffer) override;
    // Two such chains (two channels' equalisers) at once, the same number of
    // sections of each (up to four), every section in a vector lane of its
    // own; each section computes exactly what its own block processing
    // would, with its own coefficients. Needs AVX2 (InstructionSet);
    // otherwise, or without a section on either side, processes nothing.
    // When it takes both whole chains and a side's follower is one element
    // whose work is a table's shaping (ChainKernel::tableShape), it shapes
    // that side's samples in its own loop, a few steps behind the last
    // section.
    size_t processTwinChains(ChainKernel* const* chain, size_t count, const scalar* in, ChainKernel* const* twinChain,
                             size_t twinCount, const scalar* twinIn, uint64_t framesPerBuffer,
                             ChainFollower* follower) override;

    // The partial sum is computed at iteration 0 and reused by the later
    // iterations of the sample; the handler is not consulted.
    scalar* iterate(const std::shared_ptr<std::vector<scalar>>& inputs, uint64_t sampleIndex,
                    int32_t iteration) override;
    // Commits the trial output: the histories move on by one sample.
    void endIteration(int32_t sampleIndex) override;

    // Clears x and both histories; coefficients and partial sum stay.
    void reset() override;

    // a: a1..aN; b: b0..bN. A null a is rejected before anything changes; a
    // null b after a has been stored. The state does not change.
    void setCoefficients(const scalar* a, const scalar* b);

protected:
    explicit DirectFormSection(std::string className);

    // The text of a property the section cannot do without:
    // "<key> is not defined. <Class> name=<name>" when it is missing.
    const std::string& requiredProperty(const char* key) const;
    // A required property split on "|" that must hold exactly count values:
    // "Invalid number of values for <key> (<text>). Expected <count>. <Class> name=<name>".
    std::vector<scalar> requiredCoefficients(const char* key, size_t count) const;

    // Clears x and both histories (not virtual: safe for init to call).
    void clearState();
    void clearPartialSum() { partialSum = 0.0f; }
    // The part of the next output that does not depend on the current input.
    void updatePartialSum();
    // x <- first input (bounds-checked); trial output = b0 x + partial sum.
    scalar* trialStep(const std::shared_ptr<std::vector<scalar>>& inputs);

private:
    scalar step(scalar in);
    // The chain's sections over one block, states held in registers.
    template <size_t S>
    static void runChain(DirectFormSection* const* sections, const scalar* in, uint64_t framesPerBuffer);
    // Up to four sections that processChain accepts, from the start of chain.
    static size_t chainSections(ChainKernel* const* chain, size_t count, DirectFormSection** sections);
    // runChain for two chains of S sections, each section in a lane.
    template <size_t S>
    static void runTwinChains(DirectFormSection* const* sections, const scalar* in, DirectFormSection* const* twins,
                              const scalar* twinIn, uint64_t framesPerBuffer, ChainFollower* follower);

    // a[k] is a(k+1); b[k] is bk.
    scalar a[N] = {};
    scalar b[N + 1] = {};
    // The sample being processed.
    scalar x = 0.0f;
    // Newest first: xHistory[0] is x1, yHistory[0] is y1.
    scalar xHistory[N] = {};
    scalar yHistory[N] = {};
    scalar partialSum = 0.0f;
    static constexpr char kind = 0;
};

extern template class DirectFormSection<1>;
extern template class DirectFormSection<2>;
extern template class DirectFormSection<3>;

} // namespace qel
