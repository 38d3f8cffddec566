/*
 * Runs a direct-form-I recursive filter either a block at a time or one trial sample per
 * iteration; each output is two cblas_sdot calls against coefficient stores kept reversed.
 * setOrder and setMaxBlockSize each allocate both histories at maxBlockSize + N samples once the
 * other's value is known, so either may come first. setA and setB then fill the stores, and
 * checkReady refuses to process until their sizes match the order. process computes the first
 * min(N, n) outputs in the histories' working space and the rest straight from the caller's
 * buffers; iterate works in slot N, and endIteration shifts by one.
 */
#include "engine/elements/Iir.h"

#include <cblas.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "engine/core/BasicFilterMeta.h"
#include "engine/core/InvalidArgumentException.h"
#include "engine/core/RequiredProperty.h"
#include "engine/core/Util.h"
#include "engine/elements/RoundedInteger.h"

namespace qel {

namespace {

// Both windows are oldest first, matching the reversed coefficient stores.
inline scalar dot(const scalar* coefficients, const scalar* window, size_t count) {
    // Both strides are 1, and count is cast to int for the BLAS interface.
    return cblas_sdot(static_cast<int>(count), coefficients, 1, window, 1);
}

std::string countText(int64_t value) { return toString(static_cast<long long>(value)); }

} // namespace

Iir::Iir() : SingleOutputFilter("Iir") {}

Iir::~Iir() = default;

void Iir::propertyChanged(const std::string& propertyName, const std::shared_ptr<std::vector<scalar>>& values) {
    // A null list is checked as an empty one, so it passes only where the expected count is zero.
    static const std::vector<scalar> none;
    const std::vector<scalar>& given = values ? *values : none;
    if (propertyName == "A") {
        setA(given);
    } else if (propertyName == "B") {
        setB(given);
    } else {
        throw InvalidArgumentException(prefix() + "Unknown property " + propertyName);
    }
}

void Iir::propertyChanged(const std::string& propertyName, scalar value) {
    if (propertyName != "Order") throw InvalidArgumentException(prefix() + "Unknown property " + propertyName);
    int32_t order = 0;
    // A NaN or an order beyond int cannot be converted, let alone allocated.
    if (!RoundedInteger::fromScalar(value, order)) throw QELException(prefix() + "Invalid order" + toString(value));
    setOrder(order);
}

void Iir::init(const std::string& elementName, const PropertyMap& elementProperties,
               const std::shared_ptr<DSPContext>& elementContext) {
    SingleOutputFilter::init(elementName, elementProperties, elementContext);

    const std::string where = prefix();
    const RequiredProperty::Owner owner{.prefix = where, .typeName = "Iir", .name = name};
    const std::string& orderText = RequiredProperty::read(elementProperties, "Order", owner);
    const int order = Util::intConverter(orderText);
    // Zero is refused here; a negative order reaches setOrder, which throws for it.
    if (order == 0)
        throw InvalidArgumentException(prefix() + "Order must be greater than 0. Iir name: " + name +
                                       " Order=" + orderText);
    setOrder(order);
    const int64_t n = getOrder();

    const std::string& aText = RequiredProperty::read(elementProperties, "A", owner);
    auto a = std::make_shared<std::vector<float>>();
    Util::splitToFloats(aText, "|", a);
    // For Order = 2, "A" must split into two values such as 0.5|0.25, and "B" must split into
    // three.
    if (static_cast<int64_t>(a->size()) != n)
        throw InvalidArgumentException(prefix() + "Invalid number of values for A (" + aText + "). Expected " +
                                       countText(n) + ". Iir name=" + name);

    const std::string& bText = RequiredProperty::read(elementProperties, "B", owner);
    auto b = std::make_shared<std::vector<float>>();
    Util::splitToFloats(bText, "|", b);
    if (static_cast<int64_t>(b->size()) != n + 1)
        throw InvalidArgumentException(prefix() + "Invalid number of values for B (" + bText + "). Expected " +
                                       countText(n + 1) + ". Iir name=" + name);

    aStore.resize(static_cast<size_t>(n));
    bStore.resize(static_cast<size_t>(n + 1));
    setA(*a);
    setB(*b);
}

void Iir::checkReady(uint64_t framesPerBuffer) const {
    const int64_t n = getOrder();
    // The stores go stale when setOrder changes the order without new A and B values, and this
    // check then throws on every block.
    if (static_cast<int64_t>(aStore.size()) != n)
        throw QELException(prefix() + "Invalid length of \"a\" coefficients. Expecting: " + countText(n) +
                           ". Got: " + countText(static_cast<int64_t>(aStore.size())));
    if (static_cast<int64_t>(bStore.size()) != n + 1)
        throw QELException(prefix() + "Invalid length of \"b\" coefficients. Expecting: " + countText(n + 1) +
                           ". Got: " + countText(static_cast<int64_t>(bStore.size())));
    // The first min(N, n) samples of a block are computed in the histories'
    // working space, which setMaxBlockSize allocates.
    const uint64_t order = static_cast<uint64_t>(n);
    // Only the head of a block goes through the histories, so a block longer than maxBlockSize
    // still passes. For N = 4, any block of 4 or more needs at least 8 history samples, and
    // histories that were never allocated always fail.
    if (inputHistory.size() < order + std::min(order, framesPerBuffer)) throwBlockTooLarge(framesPerBuffer);
}

void Iir::checkOwnBuffer(uint64_t framesPerBuffer) const {
    if (framesPerBuffer > static_cast<uint64_t>(maxBlockSize)) throwBlockTooLarge(framesPerBuffer);
}

void Iir::throwBlockTooLarge(uint64_t framesPerBuffer) const {
    throw QELException(prefix() + "framesPerBuffer (" + toString(static_cast<unsigned long long>(framesPerBuffer)) +
                       ") is greater than maxBlockSize (" + countText(maxBlockSize) + ").");
}

void Iir::process(const scalar* in, scalar* out, uint64_t framesPerBuffer) {
    // Returns with the histories untouched, so an empty or unconnected call leaves the filter's
    // past unchanged.
    if (framesPerBuffer == 0 || in == nullptr || out == nullptr) return;
    checkReady(framesPerBuffer);
    const size_t order = static_cast<size_t>(getOrder());
    const size_t n = static_cast<size_t>(framesPerBuffer);
    const size_t head = std::min(order, n);
    const scalar* b = bStore.data();
    const scalar* a = aStore.data();
    scalar* xh = inputHistory.data();
    scalar* yh = outputHistory.data();

    // The first samples need the past, which lives in the histories.
    std::memcpy(xh + order, in, head * sizeof(scalar));
    // For N = 2, bStore is {b2, b1, b0} and xh starts with x[−2], x[−1], x[0], so j = 0 gives
    // b2·x[−2] + b1·x[−1] + b0·x[0]. Likewise, aStore {a2, a1} meets y[−2], y[−1].
    for (size_t j = 0; j < head; ++j) {
        const scalar feedForward = dot(b, xh + j, order + 1);
        const scalar feedBack = dot(a, yh + j, order);
        yh[order + j] = feedForward - feedBack;
    }
    // This copy must come before the main loop, because its first feedback windows read these
    // outputs from out.
    std::memcpy(out, yh + order, head * sizeof(scalar));

    if (n >= order) {
        // From here on the whole window lies in the caller's buffers.
        for (size_t j = order; j < n; ++j) {
            const scalar feedForward = dot(b, in + (j - order), order + 1);
            const scalar feedBack = dot(a, out + (j - order), order);
            out[j] = feedForward - feedBack;
        }
        // The last N inputs and outputs become the history, oldest first, for the next block.
        std::memcpy(xh, in + (n - order), order * sizeof(scalar));
        std::memcpy(yh, out + (n - order), order * sizeof(scalar));
    } else {
        // The history and the n new samples fill slots 0 … N + n − 1, and moving left by n keeps
        // the newest N. For example, N = 4 and n = 1 turn x[−4] … x[0] into x[−3] … x[0]. The
        // ranges overlap, hence memmove.
        std::memmove(xh, xh + n, order * sizeof(scalar));
        std::memmove(yh, yh + n, order * sizeof(scalar));
    }
}

scalar* Iir::process(scalar* in, uint64_t framesPerBuffer) {
    checkOwnBuffer(framesPerBuffer);
    // With no output buffer yet, null goes in and comes out, and the inner process returns at
    // once.
    scalar* own = outputBuffer.empty() ? nullptr : outputBuffer.data();
    process(static_cast<const scalar*>(in), own, framesPerBuffer);
    return own;
}

void Iir::process(const std::vector<const scalar*>& inputs, uint64_t framesPerBuffer) {
    checkOwnBuffer(framesPerBuffer);
    SingleOutputFilter::process(inputs, framesPerBuffer);
}

scalar Iir::process(scalar) { return 0.0f; }

void Iir::samplingRateChanged(float) {}

scalar* Iir::iterate(const std::shared_ptr<std::vector<scalar>>& inputs, uint64_t, int32_t) {
    const scalar x = firstInput(inputs);
    checkReady(1);
    const size_t order = static_cast<size_t>(getOrder());
    // Slot N is working space: repeated iterations for one sample overwrite it, so each trial
    // starts from the same committed past.
    inputHistory[order] = x;
    const scalar feedForward = dot(bStore.data(), inputHistory.data(), order + 1);
    const scalar feedBack = dot(aStore.data(), outputHistory.data(), order);
    outputHistory[order] = feedForward - feedBack;
    trialOutputs[0] = outputHistory[order];
    return trialOutputs.data();
}

void Iir::endIteration(int32_t sampleIndex) {
    SingleOutputFilter::endIteration(sampleIndex);
    const int64_t order = getOrder();
    // There is nothing to shift before an order is set and the histories are allocated.
    if (order < 1 || inputHistory.size() < static_cast<size_t>(order) + 1) return;
    const size_t count = static_cast<size_t>(order);
    // Moving everything one slot left makes slot N's committed sample the newest history entry:
    // for N = 2, [x−2, x−1, x0] becomes [x−1, x0, x0].
    std::memmove(inputHistory.data(), inputHistory.data() + 1, count * sizeof(scalar));
    std::memmove(outputHistory.data(), outputHistory.data() + 1, count * sizeof(scalar));
}

void Iir::setMaxBlockSize(int64_t n) {
    // A size the buffers already cover returns without reallocating, so the filter's past is kept.
    if (n > 0 && n <= maxBlockSize) return;
    // Rejects n < 1 with "Iir: Invalid maxBlockSize<n>"; always gives the
    // output buffer its size, so an order set later still has somewhere to write.
    SingleOutputFilter::setMaxBlockSize(n);
    // Before any order is set the histories cannot be sized; setOrder allocates them later.
    if (coefficientCount > 0) allocateHistories();
}

std::shared_ptr<ElementMeta> Iir::getMeta() const { return BasicFilterMeta::of<Iir>(); }

void Iir::reset() {
    std::fill(inputHistory.begin(), inputHistory.end(), 0.0f);
    std::fill(outputHistory.begin(), outputHistory.end(), 0.0f);
}

void Iir::setA(const std::vector<scalar>& values) {
    const int64_t n = getOrder();
    if (static_cast<int64_t>(values.size()) != n)
        throw InvalidArgumentException(prefix() + "Invalid number of \"A\" coefficients. Expected: " + countText(n) +
                                       " got: " + countText(static_cast<int64_t>(values.size())));
    // The values are reversed so that a1 … aN line up with the oldest sample first: {a1, a2} is
    // stored as {a2, a1}.
    aStore.assign(values.rbegin(), values.rend());
}

void Iir::setB(const std::vector<scalar>& values) {
    const int64_t n = getOrder();
    if (static_cast<int64_t>(values.size()) != n + 1)
        throw InvalidArgumentException(prefix() + "Invalid number of \"B\" coefficients. Expected: " +
                                       countText(n + 1) + " got: " + countText(static_cast<int64_t>(values.size())));
    bStore.assign(values.rbegin(), values.rend());
}

void Iir::setOrder(int order) {
    // The histories hold N more samples than a block.
    if (order <= 0 || order > MaxBufferSamples) throw QELException(prefix() + "Invalid order" + toString(order));
    // The stores keep their old lengths, so checkReady fails until A and B match the new order.
    coefficientCount = static_cast<uint64_t>(order) + 1;
    if (maxBlockSize > 0) allocateHistories();
}

void Iir::allocateHistories() {
    // The size is N history samples followed by maxBlockSize samples of working space.
    const size_t size = static_cast<size_t>(maxBlockSize) + static_cast<size_t>(getOrder());
    std::vector<scalar>(size, 0.0f).swap(inputHistory);
    std::vector<scalar>(size, 0.0f).swap(outputHistory);
}

} // namespace qel
