/*
 * Binds the second-order section to its coefficients. The property init reads A and B through
 * requiredCoefficients, stores them and clears the signal state. The context-only init keeps the
 * coefficients and clears both the state and the partial sum. iterate lets a per-sample handler
 * recalculate first, then returns what trialStep gives.
 */
#include "engine/elements/BiQuad.h"

#include "engine/core/BasicFilterMeta.h"
#include "engine/core/PropertiesHandler.h"

namespace qel {

BiQuad::BiQuad() : DirectFormSection<2>("BiQuad") {}

BiQuad::~BiQuad() = default;

void BiQuad::init(const std::string& elementName, const PropertyMap& elementProperties,
                  const std::shared_ptr<DSPContext>& elementContext) {
    Filter::init(elementName, elementProperties, elementContext);
    // Both are read and counted before either is stored.
    const std::vector<scalar> a = requiredCoefficients("A", 2);
    const std::vector<scalar> b = requiredCoefficients("B", 3);
    setCoefficients(a.data(), b.data());
    clearState();
    sizeOutputs();
}

void BiQuad::init(const std::string& elementName, const std::shared_ptr<DSPContext>& elementContext) {
    SingleOutputFilter::init(elementName, elementContext);
    clearState();
    clearPartialSum();
}

scalar* BiQuad::process(scalar*, uint64_t) { return nullptr; }

scalar* BiQuad::iterate(const std::shared_ptr<std::vector<scalar>>& inputs, uint64_t, int32_t iteration) {
    const bool perSample = propertiesHandler && propertiesHandler->calculatesPerSample();
    if (perSample) propertiesHandler->calculate(iteration, firstInput(inputs), trialOutputs[0]);
    // Without a per-sample handler, the partial sum is refreshed only at iteration 0 and reused by
    // later iterations of the same sample.
    if (perSample || iteration == 0) updatePartialSum();
    return trialStep(inputs);
}

std::shared_ptr<ElementMeta> BiQuad::getMeta() const { return BasicFilterMeta::of<BiQuad>(); }

} // namespace qel
