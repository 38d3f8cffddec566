#include "engine/elements/Gain.h"

#include <cblas.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "engine/core/BasicFilterMeta.h"
#include "engine/core/InvalidArgumentException.h"
#include "engine/core/OperationNotSupportedException.h"
#include "engine/core/Util.h"

namespace qel {

Gain::Gain() : SingleOutputFilter("Gain") {}

Gain::~Gain() = default;

void Gain::init(const std::string& elementName, const PropertyMap& elementProperties,
                const std::shared_ptr<DSPContext>& elementContext) {
    SingleOutputFilter::init(elementName, elementProperties, elementContext);
    auto found = elementProperties.find("Gain");
    if (found == elementProperties.end()) throw QELException("Gain is not defined. Gain name=" + elementName);
    gain = Util::floatConverter(found->second);
}

void Gain::init(const std::string& elementName, const std::shared_ptr<DSPContext>& elementContext) {
    SingleOutputFilter::init(elementName, elementContext);
}

void Gain::process(const scalar* in, scalar* out, uint64_t framesPerBuffer) {
    if (framesPerBuffer == 0) return;
    if (in == nullptr)
        std::fill(out, out + framesPerBuffer, 0.0f);
    else if (in != out)
        std::memmove(out, in, framesPerBuffer * sizeof(scalar));
    // The BLAS count is a 32-bit int; longer blocks are scaled in pieces.
    uint64_t done = 0;
    while (done < framesPerBuffer) {
        const uint64_t piece = std::min<uint64_t>(framesPerBuffer - done, INT_MAX);
        cblas_sscal(static_cast<int>(piece), gain, out + done, 1);
        done += piece;
    }
}

scalar* Gain::process(scalar*, uint64_t) { throw OperationNotSupportedException(); }

scalar Gain::process(scalar) { throw OperationNotSupportedException(); }

void Gain::propertyChanged(const std::string& propertyName, scalar value) {
    if (propertyName != "Gain") throw InvalidArgumentException("Gain: Invalid property name " + propertyName);
    gain = value;
}

scalar* Gain::iterate(const std::shared_ptr<std::vector<scalar>>& inputs, uint64_t, int32_t) {
    trialOutputs[0] = gain * firstInput(inputs);
    return trialOutputs.data();
}

std::shared_ptr<ElementMeta> Gain::getMeta() const { return BasicFilterMeta::of<Gain>(); }

} // namespace qel
