/*
 * Runs an FIR filter whose fixed order is set by "Order", taking each output as one cblas_sdot dot
 * product. The "B" coefficients are stored reversed, so a window of inputs read oldest first gives
 * b0 times the newest sample. The history keeps the Order inputs carried between blocks at its
 * front, followed by room for a block. setOrder fixes the length and sizes the history,
 * setCoefficients must then supply exactly Order + 1 values, and setMaxBlockSize grows the history
 * while keeping the carried inputs. The iterative path writes its trial input after the carried
 * ones and shifts them in endIteration.
 */
#include "engine/elements/Fir2.h"

#include <algorithm>
#include <cblas.h>
#include <cstring>

#include "engine/core/BasicFilterMeta.h"
#include "engine/core/InvalidArgumentException.h"
#include "engine/core/RequiredProperty.h"
#include "engine/core/Util.h"
#include "engine/elements/RoundedInteger.h"

namespace qel {

Fir2::Fir2() : SingleOutputFilter("Fir2") {}

void Fir2::init(const std::string& elementName, const PropertyMap& elementProperties,
                const std::shared_ptr<DSPContext>& elementContext) {
    SingleOutputFilter::init(elementName, elementProperties, elementContext);

    const std::string& orderText =
        RequiredProperty::read(elementProperties, "Order", {.prefix = "Fir2: ", .typeName = "Fir2", .name = name});
    // Order is required and must be positive; an Order of 3 makes a filter of 4 taps.
    const int32_t order = Util::intConverter(orderText);
    if (order <= 0)
        throw InvalidArgumentException("Fir2: Order must be greater than 0. Fir2 name: " + name +
                                       " Order=" + orderText);
    setOrder(order);
    // Until "B" arrives the taps are zeros, so the filter outputs silence rather than failing the
    // length check.
    coefficients.resize(static_cast<size_t>(length), 0.0f);

    // B is optional at init; a count other than Order + 1 throws from setCoefficients.
    const auto bText = elementProperties.find("B");
    if (bText != elementProperties.end()) {
        auto b = std::make_shared<std::vector<float>>();
        Util::splitToFloats(bText->second, "|", b);
        setCoefficients(*b);
    }
}

void Fir2::propertyChanged(const std::string& propertyName, const std::shared_ptr<std::vector<scalar>>& values) {
    if (propertyName != "B") throw InvalidArgumentException("Fir2: Unknown property " + propertyName);
    // A null list is refused here rather than read.
    if (!values) throw InvalidArgumentException("Fir2: Property B has no value");
    setCoefficients(*values);
}

void Fir2::propertyChanged(const std::string& propertyName, scalar value) {
    if (propertyName != "Order") throw InvalidArgumentException("Fir2: Unknown property " + propertyName);
    int32_t order = 0;
    // The value must pass RoundedInteger's conversion. After a new Order the stored taps keep the
    // old length, so process and iterate throw until a "B" of Order + 1 values arrives.
    if (!RoundedInteger::fromScalar(value, order)) throw QELException("Fir2: Invalid order" + toString(value));
    setOrder(order);
}

void Fir2::checkCoefficients(const char* messagePrefix) const {
    if (coefficients.size() != length)
        throw QELException(std::string(messagePrefix) + "Invalid length of \"b\" coefficients. Expecting: " +
                           toString(static_cast<unsigned long long>(length)) +
                           ". Got: " + toString(static_cast<unsigned long long>(coefficients.size())));
}

void Fir2::checkBlockSize(uint64_t framesPerBuffer) const {
    // Bounds the block to what the history prepared by setMaxBlockSize can take: Order carried
    // samples plus maxBlockSize.
    if (framesPerBuffer > static_cast<uint64_t>(maxBlockSize))
        throw QELException(prefix() + "Block of " + toString(static_cast<unsigned long long>(framesPerBuffer)) +
                           " samples exceeds maxBlockSize " + toString(static_cast<long long>(maxBlockSize)));
}

void Fir2::process(const scalar* in, scalar* out, uint64_t n) {
    if (n == 0 || in == nullptr || out == nullptr) return;
    checkCoefficients("Fir2: ");
    checkBlockSize(n);
    if (length == 0) {
        // No taps: the empty sum.
        std::fill(out, out + n, 0.0f);
        return;
    }
    const size_t taps = static_cast<size_t>(length);
    const size_t carried = taps - 1;
    // Example: Order 3 (4 taps, 3 carried) with n 5 gives m 3. Inputs 0..2 are copied behind the
    // carried samples, and outputs 0..2 take the windows at h, h+1 and h+2. Outputs 3 and 4 read
    // straight from in, starting at in and in+1.
    const size_t m = std::min<size_t>(carried, n);
    const blasint count = static_cast<blasint>(taps);
    scalar* h = history.data();
    const scalar* c = coefficients.data();

    std::memcpy(h + carried, in, m * sizeof(scalar));
    for (size_t i = 0; i < m; ++i) out[i] = cblas_sdot(count, h + i, 1, c, 1);
    if (n >= carried) {
        for (size_t i = carried; i < n; ++i) out[i] = cblas_sdot(count, in + i - carried, 1, c, 1);
        // The last Order inputs become the carried samples for the next block; in the example,
        // in[2..4] go to h[0..2].
        std::memcpy(h, in + n - carried, carried * sizeof(scalar));
    } else {
        // For a block shorter than Order, shifting by m drops the oldest m samples. Example: Order
        // 3 with n 2 leaves the oldest old sample and the two new inputs at h[0..2].
        std::memmove(h, h + m, carried * sizeof(scalar));
    }
}

scalar* Fir2::process(scalar* in, uint64_t n) {
    scalar* out = outputBuffer.empty() ? nullptr : outputBuffer.data();
    process(static_cast<const scalar*>(in), out, n);
    return out;
}

scalar Fir2::process(scalar) { return 0.0f; }

// Nothing here depends on the sampling rate, because the taps are given directly.
void Fir2::samplingRateChanged(float) {}

scalar* Fir2::iterate(const std::shared_ptr<std::vector<scalar>>& inputs, uint64_t, int32_t) {
    const scalar input = firstInput(inputs);
    checkCoefficients("Fir2: ");
    checkBlockSize(1);
    if (length == 0) {
        trialOutputs[0] = 0.0f;
        return trialOutputs.data();
    }
    // The trial input goes right after the Order carried samples; later iterations of the same
    // sample overwrite it.
    history[static_cast<size_t>(length) - 1] = input;
    trialOutputs[0] = cblas_sdot(static_cast<blasint>(length), history.data(), 1, coefficients.data(), 1);
    return trialOutputs.data();
}

void Fir2::endIteration(int32_t sampleIndex) {
    // Commits the last trial output, then shifts the history by one so the tried input becomes the
    // newest carried sample at h[Order − 1].
    outputBuffer[static_cast<size_t>(sampleIndex)] = trialOutputs[0];
    if (length > 1 && history.size() >= length)
        std::memmove(history.data(), history.data() + 1, (static_cast<size_t>(length) - 1) * sizeof(scalar));
}

void Fir2::setMaxBlockSize(int64_t n) {
    const int64_t previous = maxBlockSize;
    // Rejects n <= 0; otherwise grows the output buffer, zero-filled, from the
    // first block size on, order or not: an element switched off before its
    // first block still hands out silence.
    SingleOutputFilter::setMaxBlockSize(n);
    // A smaller or equal size keeps the larger history, which still fits the block. Without an
    // order, setOrder sizes the history later.
    if (n <= previous || length == 0) return;
    // The inputs carried between blocks stay: a host whose blocks outgrow the
    // warm-up's must not see the filter restart from silence.
    std::vector<scalar> grown(static_cast<size_t>(length + static_cast<uint64_t>(n) - 1), 0.0f);
    const size_t carried = std::min(history.size(), static_cast<size_t>(length) - 1);
    std::copy(history.begin(), history.begin() + static_cast<std::ptrdiff_t>(carried), grown.begin());
    history.swap(grown);
}

std::shared_ptr<ElementMeta> Fir2::getMeta() const { return BasicFilterMeta::of<Fir2>(); }

void Fir2::reset() { std::fill(history.begin(), history.end(), 0.0f); }

void Fir2::setCoefficients(const std::vector<scalar>& b) {
    if (b.size() != length)
        throw InvalidArgumentException("Fir2: Invalid number of coefficients. Expecting: " +
                                       toString(static_cast<unsigned long long>(length)) +
                                       ". Got: " + toString(static_cast<unsigned long long>(b.size())));
    // Assigning the stored vector to itself reverses it in place, because reverse_copy onto its
    // own source range is not allowed.
    if (&b == &coefficients) {
        std::reverse(coefficients.begin(), coefficients.end());
        return;
    }
    coefficients.resize(b.size());
    // Example: b = {b0, b1, b2} is stored as {b2, b1, b0}, so the dot with x[k−2], x[k−1], x[k]
    // gives b0 x[k] + b1 x[k−1] + b2 x[k−2]. getCoefficients returns this reversed order.
    std::reverse_copy(b.begin(), b.end(), coefficients.begin());
}

const std::vector<scalar>& Fir2::getCoefficients() const { return coefficients; }

void Fir2::setOrder(int32_t order) {
    // order must stay below MaxBufferSamples. Once a block size is known the new history is
    // zeroed, so any order change loses the carried inputs.
    if (order <= 0 || order >= MaxBufferSamples) throw QELException("Fir2: Invalid order" + toString(order));
    length = static_cast<uint64_t>(order) + 1;
    if (maxBlockSize > 0)
        std::vector<scalar>(static_cast<size_t>(length + static_cast<uint64_t>(maxBlockSize) - 1), 0.0f)
            .swap(history);
}

int64_t Fir2::getOrder() const { return static_cast<int64_t>(length) - 1; }

} // namespace qel
