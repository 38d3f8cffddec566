/*
 * Sets up the first-order section from the element's properties. The DirectFormSection<1> base
 * holds the signal state and does the filtering, and the constructor's reset clears that state
 * once, so a later init leaves it as it is.
 */
#include "engine/elements/FirstOrderIIR.h"

#include "engine/core/BasicFilterMeta.h"
#include "engine/core/Util.h"

namespace qel {

FirstOrderIIR::FirstOrderIIR() : DirectFormSection<1>("FirstOrderIIR") { reset(); }

FirstOrderIIR::~FirstOrderIIR() = default;

void FirstOrderIIR::init(const std::string& elementName, const PropertyMap& elementProperties,
                         const std::shared_ptr<DSPContext>& elementContext) {
    Filter::init(elementName, elementProperties, elementContext);
    const scalar a = Util::floatConverter(requiredProperty("A"));
    const std::vector<scalar> b = requiredCoefficients("B", 2);
    // The single feedback value goes by address, beside the two feed-forward values from B.
    setCoefficients(&a, b.data());
    sizeOutputs();
}

scalar* FirstOrderIIR::process(scalar*, uint64_t) { return nullptr; }

std::shared_ptr<ElementMeta> FirstOrderIIR::getMeta() const { return BasicFilterMeta::of<FirstOrderIIR>(); }

} // namespace qel
