/*
 * Lowers the rate by an integer factor with an FIR filter from Fir2, computing only every
 * factor-th output. init reads Off and Factor after the filter's own setup, and configure derives
 * startOffset from the order and the factor. setOrder, setFactor and the scalar properties keep
 * that offset current. process writes ceil(n / factor) outputs per block, taking the first windows
 * from the carried history and the rest from the block itself, and carries the last order inputs
 * forward. While Off is set, process does nothing.
 */
#include "engine/elements/PolyphaseFirDecimator.h"

#include <algorithm>
#include <cstring>

#include "engine/core/DSPContext.h"
#include "engine/core/Graph.h"
#include "engine/core/InvalidArgumentException.h"
#include "engine/core/OperationNotSupportedException.h"
#include "engine/core/RequiredProperty.h"
#include "engine/core/Util.h"
#include "engine/elements/InnerProduct.h"
#include "engine/elements/RoundedInteger.h"

namespace qel {

PolyphaseFirDecimator::PolyphaseFirDecimator() : WholeBlockFilter("PolyphaseFirDecimator") {}

void PolyphaseFirDecimator::init(const std::string& elementName, const PropertyMap& elementProperties,
                                 const std::shared_ptr<DSPContext>& elementContext) {
    // The filter's own setup runs first, so length is known when configure derives the offset.
    Fir2::init(elementName, elementProperties, elementContext);

    const auto offText = elementProperties.find("Off");
    // Off is false when absent.
    off = offText != elementProperties.end() && Util::boolConverter(offText->second);

    const int32_t value = Util::stringToInt(RequiredProperty::read(elementProperties, "Factor",
                                                                   {.prefix = "PolyphaseFirDecimator: ",
                                                                    .typeName = "PolyphaseFirDecimator",
                                                                    .name = name,
                                                                    .nameIs = " name = "},
                                                                   RequiredProperty::Failure::plain));
    if (value <= 0)
        throw InvalidArgumentException(
            "PolyphaseFirDecimator: Factor must be greater than 0. PolyphaseFirDecimator name: " + name +
            " Factor=" + toString(value));
    if (value > MaxBufferSamples)
        throw InvalidArgumentException("PolyphaseFirDecimator: Invalid factor" + toString(value) +
                                       " PolyphaseFirDecimator name=" + name);
    factor = value;
    configure();
}

void PolyphaseFirDecimator::propertyChanged(const std::string& propertyName,
                                            const std::shared_ptr<std::vector<scalar>>& values) {
    // Only the coefficient array "B" is passed on to the filter.
    if (propertyName != "B")
        throw InvalidArgumentException("PolyphaseFirDecimator: Unknown property " + propertyName);
    Fir2::propertyChanged(propertyName, values);
}

void PolyphaseFirDecimator::propertyChanged(const std::string& propertyName, scalar value) {
    if (propertyName == "Order") {
        Fir2::propertyChanged(propertyName, value);
        // A new order moves startOffset; configure also refuses a zero length.
        configure();
    } else if (propertyName == "Factor") {
        int32_t f = 0;
        // A value that RoundedInteger cannot turn into an integer is refused before setFactor
        // checks the range.
        if (!RoundedInteger::fromScalar(value, f))
            throw QELException("PolyphaseFirDecimator: Invalid factor" + toString(value) +
                               " PolyphaseFirDecimator name=" + name);
        setFactor(f);
    } else if (propertyName == "Off") {
        const bool wasOff = off;
        // Any value above 0.5 switches the filter off, and a liveness update is requested only
        // when the state flips.
        off = value > 0.5f;
        // Whether it missed work while unheard depends on the switch.
        if (context != nullptr && wasOff != off) context->requestLivenessUpdate();
    } else {
        throw InvalidArgumentException("PolyphaseFirDecimator: Unknown property " + propertyName);
    }
}

void PolyphaseFirDecimator::computeStartOffset() {
    const uint64_t order = length - 1;
    const uint64_t f = static_cast<uint64_t>(factor);
    // startOffset is the order rounded up to a multiple of the factor: order 4 with factor 3 gives
    // 6, and order 6 with factor 3 stays 6.
    startOffset = order % f == 0 ? order : f * (order / f + 1);
}

void PolyphaseFirDecimator::configure() {
    if (factor <= 0)
        throw QELException("PolyphaseFirDecimator: Invalid factor" + toString(factor) +
                           " PolyphaseFirDecimator name=" + name);
    if (length == 0)
        throw QELException("PolyphaseFirDecimator: Invalid order" + toString(static_cast<unsigned long long>(length)) +
                           " PolyphaseFirDecimator name=" + name);
    computeStartOffset();
}

void PolyphaseFirDecimator::setOrder(int32_t order) {
    Fir2::setOrder(order);
    // Until a factor is set, the offset is left alone, since the modulo by factor would divide by
    // zero.
    if (factor > 0) computeStartOffset();
}

void PolyphaseFirDecimator::setFactor(int32_t f) {
    if (f <= 0 || f > MaxBufferSamples)
        throw QELException("PolyphaseFirDecimator: Invalid factor" + toString(f) + " PolyphaseFirDecimator name=" +
                           name);
    factor = f;
    configure();
    // With a context, the graph gets the new rate multiplier 1 / f and a rate update is requested;
    // without one, only the factor and the offset change.
    if (context != nullptr) {
        if (Graph* graph = context->getGraph()) graph->setMultiplier(1.0 / static_cast<double>(f));
        context->requestRateUpdate();
    }
}

int32_t PolyphaseFirDecimator::getFactor() const { return factor; }

void PolyphaseFirDecimator::process(const scalar* in, scalar* out, uint64_t n) {
    // When switched off, given an empty block or given a null buffer, it returns without writing
    // out.
    if (n == 0 || off || out == nullptr || in == nullptr) return;
    checkCoefficients("PolyphaseFirDecimator: ");
    checkBlockSize(n);
    if (factor <= 0)
        throw QELException("PolyphaseFirDecimator: Invalid factor" + toString(factor) +
                           " PolyphaseFirDecimator name=" + name);
    const uint64_t f = static_cast<uint64_t>(factor);
    if (length == 0) {
        std::fill(out, out + (n + f - 1) / f, 0.0f);
        return;
    }

    // The history holds the last length - 1 inputs, and m inputs of the new block are appended
    // behind them.
    const size_t carried = static_cast<size_t>(length) - 1;
    const size_t m = std::min<size_t>(carried, n);
    const size_t taps = static_cast<size_t>(length);
    scalar* h = history.data();
    const scalar* c = coefficients.data();

    // One output every f inputs: first the windows that start in the
    // history, then those that lie wholly in this block.
    std::memcpy(h + carried, in, m * sizeof(scalar));
    // Window k starts at h[k * f] and ends on new sample k * f, so the history part yields the
    // grid positions below m, ceil(m / f) of them.
    const size_t fromHistory = (m + f - 1) / f;
    InnerProduct::strided(h, f, fromHistory, c, taps, out);
    if (n >= carried) {
        const size_t start = static_cast<size_t>(startOffset);
        // startOffset is the first grid position at or past carried, and its window lies wholly in
        // the block. Example: taps 5 (carried 4), f = 3, n = 9: the history gives positions 0 and
        // 3 and the block gives 6, so there are 3 outputs.
        if (start < n) InnerProduct::strided(in + start - carried, f, (n - start + f - 1) / f, c, taps, out + fromHistory);
        // The block's last carried inputs become the history for the next block.
        std::memcpy(h, in + n - carried, carried * sizeof(scalar));
    } else {
        // A block shorter than the history only shifts it along by n, keeping the newest carried
        // samples in front.
        std::memmove(h, h + m, carried * sizeof(scalar));
    }
}

scalar PolyphaseFirDecimator::process(scalar) { throw OperationNotSupportedException(); }

bool PolyphaseFirDecimator::isSwitchedOff() const { return off; }

} // namespace qel
