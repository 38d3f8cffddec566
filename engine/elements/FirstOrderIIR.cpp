#include "engine/elements/FirstOrderIIR.h"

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

FirstOrderIIR::FirstOrderIIR() : SingleOutputFilter("FirstOrderIIR") { reset(); }

FirstOrderIIR::~FirstOrderIIR() = default;

void FirstOrderIIR::init(const std::string& elementName, const PropertyMap& elementProperties,
                         const std::shared_ptr<DSPContext>& elementContext) {
    Filter::init(elementName, elementProperties, elementContext);

    auto found = properties.find("A");
    if (found == properties.end())
        throw InvalidArgumentException("A is not defined. FirstOrderIIR name=" + name);
    const scalar a = Util::floatConverter(found->second);
    auto b = std::make_shared<std::vector<scalar>>();
    found = properties.find("B");
    if (found == properties.end())
        throw InvalidArgumentException("B is not defined. FirstOrderIIR name=" + name);
    Util::splitToFloats(found->second, "|", b);
    if (b->size() != 2)
        throw InvalidArgumentException("Invalid number of values for B (" + found->second +
                                       "). Expected 2. FirstOrderIIR name=" + name);

    setCoefficients(&a, b->data());
    sizeOutputs();
}

void FirstOrderIIR::propertyChanged(const std::string& propertyName,
                                    const std::shared_ptr<std::vector<scalar>>& values) {
    if (propertyName == "A") {
        if (!values || values->size() != 1)
            throw InvalidArgumentException("FirstOrderIIR: Invalid number of A values " + countText(values));
        a1 = (*values)[0];
    } else if (propertyName == "B") {
        if (!values || values->size() != 2)
            throw InvalidArgumentException("FirstOrderIIR: Invalid number of B values " + countText(values));
        b0 = (*values)[0];
        b1 = (*values)[1];
    } else {
        throw InvalidArgumentException("FirstOrderIIR: Unknown property " + propertyName);
    }
}

inline scalar FirstOrderIIR::step(scalar in) {
    const scalar t = b0 * in + b1 * x1;
    const scalar y = t - a1 * y1;
    x = in;
    x1 = in;
    y1 = y;
    return y;
}

void FirstOrderIIR::process(const scalar* in, scalar* out, uint64_t n) {
    if (n == 0 || in == nullptr || out == nullptr) return;
    out[0] = step(in[0]);
    for (uint64_t i = 1; i < n; ++i) {
        const scalar t = b0 * in[i] + b1 * in[i - 1];
        out[i] = t - a1 * out[i - 1];
    }
    x = in[n - 1];
    x1 = in[n - 1];
    y1 = out[n - 1];
}

scalar* FirstOrderIIR::process(scalar*, uint64_t) { return nullptr; }

void FirstOrderIIR::process(const std::vector<const scalar*>& inputs, const std::vector<scalar*>& outs,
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

scalar FirstOrderIIR::process(scalar in) { return step(in); }

scalar* FirstOrderIIR::iterate(const std::shared_ptr<std::vector<scalar>>& inputs, uint64_t, int32_t iteration) {
    if (iteration == 0) partialSum = b1 * x1 - a1 * y1;
    x = firstInput(inputs);
    trialOutputs[0] = b0 * x + partialSum;
    return trialOutputs.data();
}

void FirstOrderIIR::endIteration(int32_t sampleIndex) {
    x1 = x;
    y1 = trialOutputs[0];
    SingleOutputFilter::endIteration(sampleIndex);
}

std::shared_ptr<ElementMeta> FirstOrderIIR::getMeta() const { return sharedMeta(); }

void FirstOrderIIR::reset() { x = x1 = y1 = 0.0f; }

void FirstOrderIIR::setCoefficients(const scalar* a, const scalar* b) {
    if (a == nullptr) throw QELException("FirstOrderIIR: a cannot be null");
    a1 = a[0];
    if (b == nullptr) throw QELException("FirstOrderIIR: b cannot be null");
    b0 = b[0];
    b1 = b[1];
}

} // namespace qel
