#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/SingleOutputFilter.h"
#include "engine/kernels/DirectFormKernel.h"
#include "engine/kernels/DirectFormState.h"

namespace qel {

// The recursive section of order N in direct form I that BiQuad (N = 2),
// FirstOrderIIR (N = 1) and ThirdOrderIIR (N = 3) are made of:
//   y = b0 x + b1 x1 + ... + bN xN - a1 y1 - ... - aN yN
// "A" holds a1..aN (the normalised denominator without its leading 1, so its
// values are subtracted), "B" holds b0..bN.
//
// The section owns its coefficients and history (DirectFormState), whose one
// step every path but the Iterative method's takes, one operation at a time
// in that order (t = b0 x; t = t + b1 x1; ...; y = t - aN yN), so the same
// input gives the same bits in blocks of any size, sample by sample and in
// chains (its chain kernel, DirectFormKernel, reads and moves the same
// state). The partial sum of the Iterative method is evaluated as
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
class DirectFormSection : public SingleOutputFilter, public DirectFormKernel<N> {
public:
    using SingleOutputFilter::init;
    using SingleOutputFilter::process;
    using SingleOutputFilter::propertyChanged;

    ~DirectFormSection() override;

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

    // The partial sum is computed at iteration 0 and reused by the later
    // iterations of the sample; the handler is not consulted.
    scalar* iterate(const std::shared_ptr<std::vector<scalar>>& inputs, uint64_t sampleIndex,
                    int32_t iteration) override;
    // Commits the trial output: the histories move on by one sample.
    void endIteration(int32_t sampleIndex) override;

    // Clears the trial input and both histories; coefficients and partial sum stay.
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

    // Clears the trial input and both histories (not virtual: safe for init to call).
    void clearState();
    void clearPartialSum() { partialSum = 0.0f; }
    // The part of the next output that does not depend on the current input.
    void updatePartialSum();
    // trial input <- first input (bounds-checked); trial output = b0 x + partial sum.
    scalar* trialStep(const std::shared_ptr<std::vector<scalar>>& inputs);

    // Output 0, unless a per-sample handler keeps the section out of chains.
    scalar* chainOutput() const override;
    DirectFormState<N>& sectionState() override { return state; }

private:
    DirectFormState<N> state;
    // The Iterative method's input of the sample being solved.
    scalar trialInput = 0.0f;
    scalar partialSum = 0.0f;
};

extern template class DirectFormSection<1>;
extern template class DirectFormSection<2>;
extern template class DirectFormSection<3>;

} // namespace qel
