#include "engine/elements/BiQuad.h"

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

BiQuad::BiQuad() : SingleOutputFilter("BiQuad") {}

BiQuad::~BiQuad() = default;

void BiQuad::init(const std::string& elementName, const PropertyMap& elementProperties,
                  const std::shared_ptr<DSPContext>& elementContext) {
    Filter::init(elementName, elementProperties, elementContext);

    auto a = std::make_shared<std::vector<scalar>>();
    auto b = std::make_shared<std::vector<scalar>>();
    auto found = properties.find("A");
    if (found == properties.end()) throw InvalidArgumentException("A is not defined. BiQuad name=" + name);
    Util::splitToFloats(found->second, "|", a);
    if (a->size() != 2)
        throw InvalidArgumentException("Invalid number of values for A (" + found->second +
                                       "). Expected 2. BiQuad name=" + name);
    found = properties.find("B");
    if (found == properties.end()) throw InvalidArgumentException("B is not defined. BiQuad name=" + name);
    Util::splitToFloats(found->second, "|", b);
    if (b->size() != 3)
        throw InvalidArgumentException("Invalid number of values for B (" + found->second +
                                       "). Expected 3. BiQuad name=" + name);

    setCoefficients(a->data(), b->data());
    x = x1 = x2 = y1 = y2 = 0.0f;
    sizeOutputs();
}

void BiQuad::init(const std::string& elementName, const std::shared_ptr<DSPContext>& elementContext) {
    SingleOutputFilter::init(elementName, elementContext);
    x = x1 = x2 = y1 = y2 = 0.0f;
    partialSum = 0.0f;
}

void BiQuad::propertyChanged(const std::string& propertyName, const std::shared_ptr<std::vector<scalar>>& values) {
    if (propertyName == "A") {
        if (!values || values->size() != 2)
            throw InvalidArgumentException("BiQuad: Invalid number of A values " + countText(values));
        a1 = (*values)[0];
        a2 = (*values)[1];
    } else if (propertyName == "B") {
        if (!values || values->size() != 3)
            throw InvalidArgumentException("BiQuad: Invalid number of B values " + countText(values));
        b0 = (*values)[0];
        b1 = (*values)[1];
        b2 = (*values)[2];
    } else {
        throw InvalidArgumentException("BiQuad: Unknown property " + propertyName);
    }
}

inline scalar BiQuad::step(scalar in) {
    // Sum order is fixed: the same input must give the same bits on every path.
    scalar t = b0 * in;
    t = t + b1 * x1;
    t = t + b2 * x2;
    t = t - a1 * y1;
    const scalar y = t - a2 * y2;
    x = in;
    x2 = x1;
    x1 = in;
    y2 = y1;
    y1 = y;
    return y;
}

void BiQuad::process(const scalar* in, scalar* out, uint64_t n) {
    if (n == 0 || in == nullptr || out == nullptr) return;
    out[0] = step(in[0]);
    if (n == 1) return;
    out[1] = step(in[1]);
    // From here the history lives in the buffers themselves.
    for (uint64_t i = 2; i < n; ++i) {
        scalar t = b0 * in[i];
        t = t + b1 * in[i - 1];
        t = t + b2 * in[i - 2];
        t = t - a1 * out[i - 1];
        out[i] = t - a2 * out[i - 2];
    }
    x = in[n - 1];
    x1 = in[n - 1];
    x2 = in[n - 2];
    y1 = out[n - 1];
    y2 = out[n - 2];
}

scalar* BiQuad::process(scalar*, uint64_t) { return nullptr; }

void BiQuad::process(const std::vector<const scalar*>& inputs, const std::vector<scalar*>& outs, uint64_t n) {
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

scalar BiQuad::process(scalar in) { return step(in); }

scalar* BiQuad::iterate(const std::shared_ptr<std::vector<scalar>>& inputs, uint64_t, int32_t iteration) {
    const bool perSample = propertiesHandler && propertiesHandler->calculatesPerSample();
    if (perSample) propertiesHandler->calculate(iteration, firstInput(inputs), trialOutputs[0]);
    if (perSample || iteration == 0) {
        scalar t = b2 * x2 + b1 * x1;
        t = t - a1 * y1;
        partialSum = t - a2 * y2;
    }
    x = firstInput(inputs);
    trialOutputs[0] = b0 * x + partialSum;
    return trialOutputs.data();
}

void BiQuad::endIteration(int32_t sampleIndex) {
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = trialOutputs[0];
    SingleOutputFilter::endIteration(sampleIndex);
}

std::shared_ptr<ElementMeta> BiQuad::getMeta() const { return sharedMeta(); }

void BiQuad::reset() { x = x1 = x2 = y1 = y2 = 0.0f; }

void BiQuad::setCoefficients(const scalar* a, const scalar* b) {
    if (a == nullptr) throw QELException("BiQuad: a cannot be null");
    a1 = a[0];
    a2 = a[1];
    if (b == nullptr) throw QELException("BiQuad: b cannot be null");
    b0 = b[0];
    b1 = b[1];
    b2 = b[2];
}

} // namespace qel
