#pragma once

#include <string>
#include <vector>

#include "engine/core/Filter.h"

namespace qel {

// The behaviour shared by every element with exactly one output port: one
// output buffer that only grows (zero-filled when it does), a one-entry
// outputs list, a one-entry trial outputs list, and messages prefixed with the
// class name ("Gain: ").
//
// A new one-output element derives from it (from WholeBlockFilter<...> of it
// when its output block is not one sample per input sample), reads its own
// properties in init after the base's, writes its process and the property
// changes it takes, and gets its row in BuiltInElementTypes.cpp and its
// example row in tests/engine/elements/ElementExamples.cpp (the tests that run
// every built-in type take it from there). Ports "in" and "out" come with the
// base.
class SingleOutputFilter : public Filter {
public:
    using Filter::process;

    // Base init, then sizes the outputs and trial outputs lists to one entry.
    // Elements call it first and read their own properties after it.
    void init(const std::string& name, const PropertyMap& properties,
              const std::shared_ptr<DSPContext>& context) override;
    void init(const std::string& name, const std::shared_ptr<DSPContext>& context) override;

    // Refuses what checkMaxBlockSize refuses; only grows.
    void setMaxBlockSize(int64_t n) override;
    // n < 1 or beyond MaxBufferSamples: "<Class>: Invalid maxBlockSize<n>".
    void checkMaxBlockSize(int64_t n) const override;
    // Index 0 only, otherwise "<Class>: Invalid output index: <index>".
    scalar* getOutput(int32_t index) override;
    const std::vector<scalar*>& getOutputs() const override;
    // Ports "in" and "out" (BasicFilterMeta); elements with other ports override it.
    std::shared_ptr<ElementMeta> getMeta() const override;

    // process(first input, first output, n), no bounds check.
    void process(const std::vector<const scalar*>& inputs, const std::vector<scalar*>& outputs,
                 uint64_t framesPerBuffer) override;
    // process(inputs, own outputs list, n) through the virtual interface.
    void process(const std::vector<const scalar*>& inputs, uint64_t framesPerBuffer) override;

    const std::vector<scalar>& getLastIterationResults() const override;
    // Copies the trial output into the output buffer at sampleIndex.
    void endIteration(int32_t sampleIndex) override;

    const std::string& getClassName() const { return className; }

protected:
    explicit SingleOutputFilter(std::string className);

    // "<Class>: "
    std::string prefix() const { return className + ": "; }
    // One-entry outputs and trial outputs lists; existing entries keep their values.
    void sizeOutputs();
    // First trial input, with a bounds check (std::out_of_range when empty).
    static scalar firstInput(const std::shared_ptr<std::vector<scalar>>& inputs) { return inputs->at(0); }

    std::vector<scalar> outputBuffer;
    std::vector<scalar*> outputs;
    std::vector<scalar> trialOutputs;

private:
    std::string className;
};

} // namespace qel
