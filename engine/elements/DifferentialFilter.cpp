/*
 * Computes gain × (plus − minus) per sample from two input ports. One port may be fixed to a
 * constant through ConstantValueNode and ConstantValue, and an unconnected port counts as silence.
 * Blocks go through the vector process, using BLAS for longer blocks; iterate works out one sample
 * from a vector of port values. The single-stream process overloads are not supported.
 */
#include "engine/elements/DifferentialFilter.h"

#include <cblas.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "engine/core/InvalidArgumentException.h"
#include "engine/core/OperationNotSupportedException.h"
#include "engine/core/RequiredProperty.h"
#include "engine/core/Util.h"
#include "engine/elements/DifferentialFilterMeta.h"

namespace qel {

namespace {

// One meta object, created at static initialisation, shared by every DifferentialFilter.
const std::shared_ptr<ElementMeta> meta = std::make_shared<DifferentialFilterMeta>();

// y += alpha · x; the BLAS count is a 32-bit int, so longer blocks go in pieces.
void addScaled(uint64_t n, scalar alpha, const scalar* x, scalar* y) {
    for (uint64_t done = 0; done < n;) {
        // Each piece is at most INT_MAX samples: n = 2^32 goes as INT_MAX, INT_MAX, then 2.
        const int piece = static_cast<int>(std::min<uint64_t>(n - done, INT_MAX));
        cblas_saxpy(piece, alpha, x + done, 1, y + done, 1);
        done += static_cast<uint64_t>(piece);
    }
}

// In place, x *= alpha, split into pieces the same way as addScaled.
void scale(uint64_t n, scalar alpha, scalar* x) {
    for (uint64_t done = 0; done < n;) {
        const int piece = static_cast<int>(std::min<uint64_t>(n - done, INT_MAX));
        cblas_sscal(piece, alpha, x + done, 1);
        done += static_cast<uint64_t>(piece);
    }
}

} // namespace

DifferentialFilter::DifferentialFilter() : SingleOutputFilter("DifferentialFilter") {}

void DifferentialFilter::init(const std::string& elementName, const PropertyMap& elementProperties,
                              const std::shared_ptr<DSPContext>& elementContext) {
    SingleOutputFilter::init(elementName, elementProperties, elementContext);
    // Gain is required; a missing one fails through RequiredProperty.
    gain = Util::floatConverter(RequiredProperty::read(elementProperties, "Gain",
                                                       {.typeName = "DifferentialFilter", .name = elementName},
                                                       RequiredProperty::Failure::plain));

    const auto nodeText = elementProperties.find("ConstantValueNode");
    // Without a constant node the filter reads both ports as live inputs.
    if (nodeText == elementProperties.end()) return;
    constantNode = Util::stringConverter(nodeText->second);
    hasConstant = true;
    // The node is named as an input port and resolved to an index through the shared meta.
    constantNodeIndex = meta->getInputIndex(constantNode);
    const auto valueText = elementProperties.find("ConstantValue");
    // Once a constant node is named, its value must be given too.
    if (valueText == elementProperties.end())
        throw QELException("Missing value for constant value node " + constantNode);
    constantValue = Util::floatConverter(valueText->second);
}

void DifferentialFilter::propertyChanged(const std::string& propertyName, scalar value) {
    // Gain is the only property that can change at runtime; process copies it once per block.
    if (propertyName != "Gain")
        throw InvalidArgumentException("DifferentialFilter: Invalid property name " + propertyName);
    gain = value;
}

void DifferentialFilter::process(const scalar*, scalar*, uint64_t) { throw OperationNotSupportedException(); }

scalar* DifferentialFilter::process(scalar*, uint64_t) { throw OperationNotSupportedException(); }

scalar DifferentialFilter::process(scalar) { throw OperationNotSupportedException(); }

void DifferentialFilter::process(const std::vector<const scalar*>& inputs, const std::vector<scalar*>& outputs,
                                 uint64_t n) {
    // An empty block returns before the size check and writes nothing.
    if (n == 0) return;
    if (n > static_cast<uint64_t>(maxBlockSize))
        throw QELException("DifferentialFilter: Block of " + toString(static_cast<unsigned long long>(n)) +
                           " samples exceeds maxBlockSize " + toString(static_cast<long long>(maxBlockSize)));
    scalar* out = outputs[0];
    // Yields null both for the constant port and for an index past the end of inputs, so both fall
    // into the one-value cases below.
    const auto port = [&](int32_t index) -> const scalar* {
        if (hasConstant && index == constantNodeIndex) return nullptr;
        return static_cast<size_t>(index) < inputs.size() ? inputs[static_cast<size_t>(index)] : nullptr;
    };
    const scalar* plus = port(plusIndex);
    const scalar* minus = port(minusIndex);
    // A constant port, or an unconnected one (silence), has one value.
    const scalar plusValue = hasConstant && constantNodeIndex == plusIndex ? constantValue : 0.0f;
    const scalar minusValue = hasConstant && constantNodeIndex == minusIndex ? constantValue : 0.0f;
    const scalar g = gain;

    // With neither port live, the output is one constant: plus fixed at 1, minus unconnected and
    // gain 2 give 2 in every sample.
    if (plus == nullptr && minus == nullptr) {
        std::fill(out, out + n, (plusValue - minusValue) * g);
    } else if (n <= 3) {
        if (plus == nullptr)
            for (uint64_t k = 0; k < n; ++k) out[k] = (plusValue - minus[k]) * g;
        else if (minus == nullptr)
            for (uint64_t k = 0; k < n; ++k) out[k] = (plus[k] - minusValue) * g;
        else
            for (uint64_t k = 0; k < n; ++k) out[k] = (plus[k] - minus[k]) * g;
    } else if (plus == nullptr) {
        std::fill(out, out + n, plusValue * g);
        // The fill gives g·plusValue, then −g·minus is added, giving g·(plusValue − minus).
        addScaled(n, -g, minus, out);
    } else if (minus == nullptr) {
        // −g·minusValue, then adding g·plus gives g·(plus − minusValue).
        std::fill(out, out + n, -(g * minusValue));
        addScaled(n, g, plus, out);
    } else {
        // Copies plus into out unless they are the same buffer; memmove allows overlap. Scaling by
        // g and adding −g·minus then gives g·(plus − minus).
        if (out != plus) std::memmove(out, plus, n * sizeof(scalar));
        scale(n, g, out);
        addScaled(n, -g, minus, out);
    }
}

// Reads one value per port at the plus and minus indices, with the constant substituted; at()
// throws if inputs is too short. The result goes into trialOutputs[0], and its data pointer is
// returned.
scalar* DifferentialFilter::iterate(const std::shared_ptr<std::vector<scalar>>& inputs, uint64_t, int32_t) {
    const scalar p =
        hasConstant && constantNodeIndex == plusIndex ? constantValue : inputs->at(static_cast<size_t>(plusIndex));
    const scalar m =
        hasConstant && constantNodeIndex == minusIndex ? constantValue : inputs->at(static_cast<size_t>(minusIndex));
    trialOutputs[0] = (p - m) * gain;
    return trialOutputs.data();
}

std::shared_ptr<ElementMeta> DifferentialFilter::getMeta() const { return meta; }

} // namespace qel
