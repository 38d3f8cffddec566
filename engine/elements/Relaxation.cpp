/*
 * Implements the relaxation element: init reads and checks the factor r, iterate blends each trial
 * input into the held value, and endIteration can replace the settled value with a linear
 * prediction for the next sample. The one-entry trialOutputs vector is what iterate returns and
 * what getLastIterationResults exposes, so both see the latest value. Every block-processing and
 * output-buffer entry point throws instead.
 */
#include "engine/elements/Relaxation.h"

#include "engine/core/BasicFilterMeta.h"
#include "engine/core/InvalidArgumentException.h"
#include "engine/core/OperationNotSupportedException.h"
#include "engine/core/RequiredProperty.h"
#include "engine/core/Util.h"

namespace qel {

Relaxation::Relaxation() : trialOutputs(1, 0.0f) {}

void Relaxation::init(const std::string& elementName, const PropertyMap& elementProperties,
                      const std::shared_ptr<DSPContext>& elementContext) {
    Filter::init(elementName, elementProperties, elementContext);
    const scalar r = Util::floatConverter(
        RequiredProperty::read(elementProperties, "Relaxation",
                               {.prefix = "Relaxation: ", .typeName = "Relaxation", .name = elementName},
                               RequiredProperty::Failure::plain));
    // Written as a negation so that NaN fails too; a zero r would hold the value still, and a
    // negative one would move it away from its input.
    if (!(r > 0.0f))
        throw InvalidArgumentException("Relaxation: Relaxation must be greater than 0. Relaxation=" + toString(r) +
                                       " Relaxation name=" + elementName);
    relaxation = r;
    trialOutputs.resize(1, 0.0f);
    const auto extrapolateText = elementProperties.find("Extrapolate");
    // When the key is absent, extrapolate keeps its current value, which is true on a fresh
    // object.
    if (extrapolateText != elementProperties.end()) extrapolate = Util::boolConverter(extrapolateText->second);
}

void Relaxation::init(const std::string& elementName, const std::shared_ptr<DSPContext>& elementContext) {
    Filter::init(elementName, elementContext);
    trialOutputs.resize(1, 0.0f);
}

void Relaxation::refuseBlocks() const {
    throw OperationNotSupportedException::of("Relaxation: ", "Block processing mode", " Name: " + name);
}

void Relaxation::process(const scalar*, scalar*, uint64_t) { refuseBlocks(); }

scalar* Relaxation::process(scalar*, uint64_t) { refuseBlocks(); }

void Relaxation::process(const std::vector<const scalar*>&, const std::vector<scalar*>&, uint64_t) { refuseBlocks(); }

void Relaxation::process(const std::vector<const scalar*>&, uint64_t) { refuseBlocks(); }

scalar Relaxation::process(scalar) { return 0.0f; }

// With r = 0.25, a held value of 0 and input 1, the result is 0.25·1 + 0.75·0 = 0.25; a second
// trial with the same input gives 0.4375. The sample index and iteration are ignored.
scalar* Relaxation::iterate(const std::shared_ptr<std::vector<scalar>>& inputs, uint64_t, int32_t) {
    const scalar x = inputs->at(0);
    const scalar towards = relaxation * x;
    const scalar staying = (1.0f - relaxation) * value;
    value = towards + staying;
    trialOutputs[0] = value;
    return trialOutputs.data();
}

const std::vector<scalar>& Relaxation::getLastIterationResults() const { return trialOutputs; }

void Relaxation::endIteration(int32_t) {
    if (!extrapolate) return;
    // Formed in double and rounded once to float: with y at 0.5 and the settled value before it at
    // 0.3, the next start is 0.7.
    const scalar predicted = static_cast<scalar>(2.0 * static_cast<double>(value) - static_cast<double>(previousValue));
    previousValue = value;
    value = predicted;
    trialOutputs[0] = predicted;
}

void Relaxation::setMaxBlockSize(int64_t) {}

scalar* Relaxation::getOutput(int32_t) { refuseBlocks(); }

const std::vector<scalar*>& Relaxation::getOutputs() const { refuseBlocks(); }

std::shared_ptr<ElementMeta> Relaxation::getMeta() const { return BasicFilterMeta::of<Relaxation>(); }

void Relaxation::reset() { value = 0.0f; }

} // namespace qel
