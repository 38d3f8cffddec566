#include "engine/elements/Gain.h"

#include <algorithm>
#include <cstdint>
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
    const auto inAt = reinterpret_cast<uintptr_t>(in);
    const auto outAt = reinterpret_cast<uintptr_t>(out);
    const uintptr_t bytes = framesPerBuffer * sizeof(scalar);
    // Ranges that overlap without coinciding: the input is moved first, then scaled where it lies.
    if (in != nullptr && in != out && inAt < outAt + bytes && outAt < inAt + bytes) {
        std::memmove(out, in, bytes);
        in = out;
    }
    const scalar factor = gain;
    // A zero gain gives silence whatever comes in, NaN and infinity too.
    if (factor == 0.0f) {
        std::fill(out, out + framesPerBuffer, 0.0f);
    } else if (in == nullptr) {
        std::fill(out, out + framesPerBuffer, 0.0f * factor);
    } else {
        for (uint64_t k = 0; k < framesPerBuffer; ++k) out[k] = factor * in[k];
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
