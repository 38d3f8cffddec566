#include "engine/elements/ThirdOrderIIR.h"

#include "engine/core/BasicFilterMeta.h"
#include "engine/core/InvalidArgumentException.h"
#include "engine/core/PropertiesHandler.h"
#include "engine/core/Util.h"

namespace qel {

namespace {
const std::shared_ptr<ElementMeta>& sharedMeta() {
    static const std::shared_ptr<ElementMeta> meta = std::make_shared<BasicFilterMeta>();
    return meta;
}

std::string countText(const std::shared_ptr<std::vector<scalar>>& values) {
    return toString(static_cast<unsigned long>(values ? values->size() : 0));
}
} // namespace

ThirdOrderIIR::ThirdOrderIIR() : SingleOutputFilter("ThirdOrderIIR") { reset(); }

ThirdOrderIIR::~ThirdOrderIIR() = default;

void ThirdOrderIIR::init(const std::string& elementName, const PropertyMap& elementProperties,
                         const std::shared_ptr<DSPContext>& elementContext) {
    Filter::init(elementName, elementProperties, elementContext);

    auto a = std::make_shared<std::vector<scalar>>();
    auto b = std::make_shared<std::vector<scalar>>();
    auto found = properties.find("A");
    if (found == properties.end())
        throw InvalidArgumentException("A is not defined. ThirdOrderIIR name=" + name);
    Util::splitToFloats(found->second, "|", a);
    if (a->size() != 3)
        throw InvalidArgumentException("Invalid number of values for A (" + found->second +
                                       "). Expected 3. ThirdOrderIIR name=" + name);
    found = properties.find("B");
    if (found == properties.end())
        throw InvalidArgumentException("B is not defined. ThirdOrderIIR name=" + name);
    Util::splitToFloats(found->second, "|", b);
    if (b->size() != 4)
        throw InvalidArgumentException("Invalid number of values for B (" + found->second +
                                       "). Expected 4. ThirdOrderIIR name=" + name);

    setCoefficients(a->data(), b->data());
    sizeOutputs();
}

void ThirdOrderIIR::propertyChanged(const std::string& propertyName,
                                    const std::shared_ptr<std::vector<scalar>>& values) {
    if (propertyName == "A") {
        if (!values || values->size() != 3)
            throw InvalidArgumentException("ThirdOrderIIR: Invalid number of A values " + countText(values));
        a1 = (*values)[0];
        a2 = (*values)[1];
        a3 = (*values)[2];
    } else if (propertyName == "B") {
        if (!values || values->size() != 4)
            throw InvalidArgumentException("ThirdOrderIIR: Invalid number of B values " + countText(values));
        b0 = (*values)[0];
        b1 = (*values)[1];
        b2 = (*values)[2];
        b3 = (*values)[3];
    } else {
        throw InvalidArgumentException("ThirdOrderIIR: Unknown property " + propertyName);
    }
}

inline scalar ThirdOrderIIR::step(scalar in) {
    scalar t = b0 * in;
    t = t + b1 * x1;
    t = t + b2 * x2;
    t = t + b3 * x3;
    t = t - a1 * y1;
    t = t - a2 * y2;
    const scalar y = t - a3 * y3;
    x = in;
    x3 = x2;
    x2 = x1;
    x1 = in;
    y3 = y2;
    y2 = y1;
    y1 = y;
    return y;
}

void ThirdOrderIIR::process(const scalar* in, scalar* out, uint64_t n) {
    if (n == 0 || in == nullptr || out == nullptr) return;
    const uint64_t head = n < 3 ? n : 3;
    for (uint64_t i = 0; i < head; ++i) out[i] = step(in[i]);
    if (n <= 3) return;
    for (uint64_t i = 3; i < n; ++i) {
        scalar t = b0 * in[i];
        t = t + b1 * in[i - 1];
        t = t + b2 * in[i - 2];
        t = t + b3 * in[i - 3];
        t = t - a1 * out[i - 1];
        t = t - a2 * out[i - 2];
        out[i] = t - a3 * out[i - 3];
    }
    x = in[n - 1];
    x1 = in[n - 1];
    x2 = in[n - 2];
    x3 = in[n - 3];
    y1 = out[n - 1];
    y2 = out[n - 2];
    y3 = out[n - 3];
}

scalar* ThirdOrderIIR::process(scalar* in, uint64_t n) {
    if (n > static_cast<uint64_t>(maxBlockSize))
        throw QELException("ThirdOrderIIR: block of " + toString(static_cast<unsigned long long>(n)) +
                           " samples exceeds maxBlockSize " + toString(static_cast<long long>(maxBlockSize)));
    process(in, outputBuffer.data(), n);
    return outputBuffer.data();
}

void ThirdOrderIIR::process(const std::vector<const scalar*>& inputs, const std::vector<scalar*>& outs,
                            uint64_t n) {
    if (propertiesHandler && propertiesHandler->calculatesPerSample()) {
        const scalar* in = inputs[0];
        scalar* out = outs[0];
        for (uint64_t i = 0; i < n; ++i) {
            propertiesHandler->calculate(in[i], y1);
            out[i] = process(in[i]);
        }
        return;
    }
    process(inputs[0], outs[0], n);
}

scalar ThirdOrderIIR::process(scalar in) { return step(in); }

scalar* ThirdOrderIIR::iterate(const std::shared_ptr<std::vector<scalar>>& inputs, uint64_t, int32_t iteration) {
    if (iteration == 0) {
        scalar t = b2 * x2 + b1 * x1;
        t = t + b3 * x3;
        t = t - a1 * y1;
        t = t - a2 * y2;
        partialSum = t - a3 * y3;
    }
    x = firstInput(inputs);
    trialOutputs[0] = b0 * x + partialSum;
    return trialOutputs.data();
}

void ThirdOrderIIR::endIteration(int32_t sampleIndex) {
    x3 = x2;
    x2 = x1;
    x1 = x;
    y3 = y2;
    y2 = y1;
    y1 = trialOutputs[0];
    SingleOutputFilter::endIteration(sampleIndex);
}

std::shared_ptr<ElementMeta> ThirdOrderIIR::getMeta() const { return sharedMeta(); }

void ThirdOrderIIR::reset() { x = x1 = x2 = x3 = y1 = y2 = y3 = 0.0f; }

void ThirdOrderIIR::setCoefficients(const scalar* a, const scalar* b) {
    if (a == nullptr) throw QELException("ThirdOrderIIR: a cannot be null");
    a1 = a[0];
    a2 = a[1];
    a3 = a[2];
    if (b == nullptr) throw QELException("ThirdOrderIIR: b cannot be null");
    b0 = b[0];
    b1 = b[1];
    b2 = b[2];
    b3 = b[3];
}

} // namespace qel
