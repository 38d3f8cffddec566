/*
 * Base of one-output elements: init runs Filter's init, then gives the outputs and trial-output
 * lists one entry each. setMaxBlockSize allocates the single zero-filled buffer and points
 * outputs[0] at it. The list forms of process hand the first input and output to a subclass's
 * single-buffer process, and endIteration commits the trial output. Until a block size is set the
 * output pointer is null.
 */
#include "engine/core/SingleOutputFilter.h"

#include "engine/core/BasicFilterMeta.h"
#include "engine/core/InvalidArgumentException.h"
#include "engine/core/Util.h"

namespace qel {

SingleOutputFilter::SingleOutputFilter(std::string className) : className(std::move(className)) {}

std::shared_ptr<ElementMeta> SingleOutputFilter::getMeta() const { return BasicFilterMeta::of<SingleOutputFilter>(); }

void SingleOutputFilter::init(const std::string& elementName, const PropertyMap& elementProperties,
                              const std::shared_ptr<DSPContext>& elementContext) {
    Filter::init(elementName, elementProperties, elementContext);
    sizeOutputs();
}

void SingleOutputFilter::init(const std::string& elementName, const std::shared_ptr<DSPContext>& elementContext) {
    Filter::init(elementName, elementContext);
    sizeOutputs();
}

void SingleOutputFilter::sizeOutputs() {
    // resize keeps an existing entry, so an outputs[0] already pointing at the buffer survives a
    // second init.
    outputs.resize(1, outputBuffer.empty() ? nullptr : outputBuffer.data());
    trialOutputs.resize(1, 0.0f);
}

void SingleOutputFilter::checkMaxBlockSize(int64_t n) const {
    if (n <= 0 || n > MaxBufferSamples)
        throw QELException(prefix() + "Invalid maxBlockSize" + toString(static_cast<long long>(n)));
}

void SingleOutputFilter::setMaxBlockSize(int64_t n) {
    // This class's own limit: a subclass may hand on a count scaled from what it was given.
    SingleOutputFilter::checkMaxBlockSize(n);
    // After a size of 512, a call with 256 returns here and keeps the 512-sample buffer and its
    // contents.
    if (n <= maxBlockSize) return;
    maxBlockSize = n;
    // A fresh zeroed buffer: a feedback path must never circulate garbage.
    std::vector<scalar>(static_cast<size_t>(n), 0.0f).swap(outputBuffer);
    if (outputs.empty()) outputs.resize(1);
    // The swap freed the old storage, so outputs[0] must be repointed.
    outputs[0] = outputBuffer.data();
}

scalar* SingleOutputFilter::getOutput(int32_t index) {
    if (index != 0) throw InvalidArgumentException(prefix() + "Invalid output index: " + toString(index));
    return outputBuffer.empty() ? nullptr : outputBuffer.data();
}

const std::vector<scalar*>& SingleOutputFilter::getOutputs() const { return outputs; }

void SingleOutputFilter::process(const std::vector<const scalar*>& inputs, const std::vector<scalar*>& outs,
                                 uint64_t framesPerBuffer) {
    process(inputs[0], outs[0], framesPerBuffer);
}

void SingleOutputFilter::process(const std::vector<const scalar*>& inputs, uint64_t framesPerBuffer) {
    process(inputs, outputs, framesPerBuffer);
}

const std::vector<scalar>& SingleOutputFilter::getLastIterationResults() const { return trialOutputs; }

void SingleOutputFilter::endIteration(int32_t sampleIndex) {
    // sampleIndex is not checked; it must lie below the largest block size set.
    outputBuffer[static_cast<size_t>(sampleIndex)] = trialOutputs[0];
}

} // namespace qel
