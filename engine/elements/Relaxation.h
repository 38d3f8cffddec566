#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Filter.h"

namespace qel {

// Damps the fixed-point iteration of an Iterative DSP graph: every trial step
// moves the value only the fraction r ("Relaxation") of the way from its
// previous value towards its input, y ← (1 − r)·y + r·x. Between samples it
// predicts the next start by linear extrapolation from the last two settled
// values ("Extrapolate", on unless the text is other than "true").
//
// It has no output buffer: block processing, getOutput and getOutputs are
// refused, so its graph must use the Iterative method and it cannot be a graph
// output.
//
// Threading: init while no block runs; iterate and endIteration on the audio
// thread. Constant work per call, no allocation.
class Relaxation : public Filter {
public:
    Relaxation();

    using Filter::init;
    using Filter::process;
    using Filter::propertyChanged;

    // "Relaxation" (required, > 0) and "Extrapolate" (optional).
    void init(const std::string& name, const PropertyMap& properties,
              const std::shared_ptr<DSPContext>& context) override;
    void init(const std::string& name, const std::shared_ptr<DSPContext>& context) override;

    // Block forms: OperationNotSupportedException naming the element.
    void process(const scalar* in, scalar* out, uint64_t framesPerBuffer) override;
    scalar* process(scalar* in, uint64_t framesPerBuffer) override;
    void process(const std::vector<const scalar*>& inputs, const std::vector<scalar*>& outputs,
                 uint64_t framesPerBuffer) override;
    void process(const std::vector<const scalar*>& inputs, uint64_t framesPerBuffer) override;
    // One sample on its own has nothing to relax: returns 0, changes nothing.
    scalar process(scalar in) override;

    scalar* iterate(const std::shared_ptr<std::vector<scalar>>& inputs, uint64_t sampleIndex,
                    int32_t iteration) override;
    const std::vector<scalar>& getLastIterationResults() const override;
    // With Extrapolate: the next start is 2·y − (the settled value before).
    void endIteration(int32_t sampleIndex) override;

    // Accepts any count; there is no buffer.
    void setMaxBlockSize(int64_t n) override;
    scalar* getOutput(int32_t index) override;
    const std::vector<scalar*>& getOutputs() const override;
    std::shared_ptr<ElementMeta> getMeta() const override;
    // Clears the current value only.
    void reset() override;

    // No check.
    void setRelaxation(scalar r) { relaxation = r; }
    scalar getRelaxation() const { return relaxation; }
    bool extrapolates() const { return extrapolate; }

private:
    [[noreturn]] void refuseBlocks() const;

    // Until init sets it, the element passes its input through.
    scalar relaxation = 1.0f;
    scalar value = 0.0f;
    scalar previousValue = 0.0f;
    bool extrapolate = true;
    std::vector<scalar> trialOutputs;
};

} // namespace qel
