/*
 * Implements the polyphase interpolator. init and propertyChanged set the order, factor and taps,
 * and process turns each input block into factor times as many outputs. The branch length follows
 * from tapCount and factor, and the buffer sizes follow from the branch length and the largest
 * input block. So setOrder, setFactor and setMaxBlockSize each recompute whatever depends on them
 * once all of its inputs are known. setCoefficients stamps its tables with the factor and branch
 * length it built them for. process uses the tables only while that stamp still matches; otherwise
 * it writes zeros but keeps carrying its history.
 */
#include "engine/elements/PolyphaseFirInterpolator.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/core/BasicFilterMeta.h"
#include "engine/core/DSPContext.h"
#include "engine/core/Graph.h"
#include "engine/core/InvalidArgumentException.h"
#include "engine/core/OperationNotSupportedException.h"
#include "engine/core/RequiredProperty.h"
#include "engine/core/Util.h"
#include "engine/elements/InnerProduct.h"
#include "engine/elements/RoundedInteger.h"

namespace qel {

PolyphaseFirInterpolator::PolyphaseFirInterpolator()
    : WholeBlockFilter("PolyphaseFirInterpolator", "PolyphaseFirInterpolator") {}

void PolyphaseFirInterpolator::init(const std::string& elementName, const PropertyMap& elementProperties,
                                    const std::shared_ptr<DSPContext>& elementContext) {
    SingleOutputFilter::init(elementName, elementProperties, elementContext);

    const auto offText = elementProperties.find("Off");
    // Off is optional, and a missing entry means running, also on a second init after an earlier
    // one set it.
    off = offText != elementProperties.end() && Util::boolConverter(offText->second);

    const RequiredProperty::Owner owner{.prefix = "PolyphaseFirInterpolator: ",
                                        .typeName = "PolyphaseFirInterpolator",
                                        .name = name,
                                        .nameIs = " name = "};
    // Order is read before Factor: while factor is 0, setOrder only records the tap count, and the
    // Factor step below derives the branch length and sizes the buffers. On a second init the
    // earlier factor is still set, so setOrder already resizes with it.
    const int32_t order =
        Util::stringToInt(RequiredProperty::read(elementProperties, "Order", owner, RequiredProperty::Failure::plain));
    if (order <= 0)
        throw InvalidArgumentException(
            "PolyphaseFirInterpolator: Order must be greater than 0. PolyphaseFirInterpolator name: " + name +
            " Order=" + toString(order));
    setOrder(order);

    const int32_t f =
        Util::stringToInt(RequiredProperty::read(elementProperties, "Factor", owner, RequiredProperty::Failure::plain));
    if (f <= 0)
        throw InvalidArgumentException(
            "PolyphaseFirInterpolator: Factor must be greater than 0. PolyphaseFirInterpolator name: " + name +
            " Factor=" + toString(f));
    // The check runs before factor is assigned, so a refused factor leaves the factor and buffers
    // as they were. On a first init largestInputBlock is 0 and only the factor itself is checked.
    checkOutputSize(f, largestInputBlock);
    factor = f;
    updateBranchLength();
    // A second init may bring a larger factor than the buffers were sized for:
    // the prepared input block must still fit at the new rate.
    if (largestInputBlock > 0) maxBlockSize = std::max(maxBlockSize, largestInputBlock * factor);
    // On a first init maxBlockSize is still 0 and nothing is sized; setMaxBlockSize sizes the
    // buffers later.
    if (maxBlockSize > 0) resizeBuffers();

    // B is optional; on a first init without it the table stays empty and process outputs silence.
    // setCoefficients throws when the number of values is not Order + 1.
    const auto bText = elementProperties.find("B");
    if (bText != elementProperties.end()) {
        auto b = std::make_shared<std::vector<float>>();
        Util::splitToFloats(bText->second, "|", b);
        setCoefficients(*b);
    }
}

void PolyphaseFirInterpolator::propertyChanged(const std::string& propertyName,
                                               const std::shared_ptr<std::vector<scalar>>& values) {
    if (propertyName != "B")
        throw InvalidArgumentException("PolyphaseFirInterpolator: Unknown property " + propertyName);
    if (!values) throw InvalidArgumentException("PolyphaseFirInterpolator: Property B has no value");
    setCoefficients(*values);
}

void PolyphaseFirInterpolator::propertyChanged(const std::string& propertyName, scalar value) {
    if (propertyName == "Order") {
        int32_t order = 0;
        // A value that cannot be converted throws before the tap count changes.
        if (!RoundedInteger::fromScalar(value, order))
            throw QELException("PolyphaseFirInterpolator: Invalid order" + toString(value) +
                               " PolyphaseFirInterpolator name=" + name);
        setOrder(order);
    } else if (propertyName == "Factor") {
        int32_t f = 0;
        if (!RoundedInteger::fromScalar(value, f))
            throw QELException("PolyphaseFirInterpolator: Invalid factor" + toString(value) +
                               " PolyphaseFirInterpolator name=" + name);
        // Unlike init, this path goes through setFactor, which also sets the graph's multiplier
        // and requests a rate update.
        setFactor(f);
    } else if (propertyName == "Off") {
        const bool wasOff = off;
        // A value above 0.5 sets off, so 0.5 itself clears it; the liveness request is made only
        // when the state really changes.
        off = value > 0.5f;
        // Whether it missed work while unheard depends on the switch.
        if (context != nullptr && wasOff != off) context->requestLivenessUpdate();
    } else {
        throw InvalidArgumentException("PolyphaseFirInterpolator: Unknown property " + propertyName);
    }
}

// Example: 33 taps at factor 4 give (33 + 3) / 4 = 9 taps per branch, with the shorter branches
// padded with zeros. While either count is still 0, the old branch length stays.
void PolyphaseFirInterpolator::updateBranchLength() {
    // In 64 bits: tapCount + factor - 1 can pass the int range for large factors.
    if (tapCount > 0 && factor > 0)
        branchLength = static_cast<int32_t>((static_cast<int64_t>(tapCount) + factor - 1) / factor);
}

void PolyphaseFirInterpolator::resizeBuffers() {
    // maxBlockSize counts output samples; in front of them the history gets the carried inputs the
    // branches still need from earlier blocks, 8 of them for a branch length of 9.
    const size_t samples = static_cast<size_t>(maxBlockSize);
    const size_t carried = branchLength > 0 ? static_cast<size_t>(branchLength) - 1 : 0;
    history.resize(samples + carried, 0.0f);
    outputBuffer.resize(samples, 0.0f);
    if (outputs.empty()) outputs.resize(1);
    // resize may move the output storage, so the published output pointer is refreshed after every
    // resize.
    outputs[0] = outputBuffer.data();
}

bool PolyphaseFirInterpolator::tableMatches() const {
    // The size check also fails on an empty table, so an element that never received B stays
    // silent.
    return branchLength > 0 && tableFactor == factor && tableBranchLength == branchLength &&
           branchTable.size() == static_cast<size_t>(factor) * static_cast<size_t>(branchLength);
}

// Only the tap count changes here and the tables are not rebuilt, so after a change of branch
// length process stays silent until setCoefficients runs for the new count.
void PolyphaseFirInterpolator::setOrder(int32_t order) {
    // The tap count, order + 1, must be an int as well.
    if (order <= 0 || order == std::numeric_limits<int32_t>::max())
        throw QELException("PolyphaseFirInterpolator: Invalid order" + toString(order) +
                           " PolyphaseFirInterpolator name=" + name);
    tapCount = order + 1;
    // Without a factor the branch length cannot be derived yet; the Factor step of init or
    // setFactor derives it later.
    if (factor <= 0) return;
    updateBranchLength();
    // No block size yet: setMaxBlockSize sizes the buffers once it is called.
    if (maxBlockSize <= 0) return;
    resizeBuffers();
}

void PolyphaseFirInterpolator::checkOutputSize(int64_t f, int64_t inputBlock) const {
    // The product is checked by division so that it cannot overflow: for input blocks of 512 at
    // factor 8, 512 must not exceed MaxBufferSamples / 8.
    if (f > MaxBufferSamples || (inputBlock > 0 && inputBlock > MaxBufferSamples / f))
        throw QELException("PolyphaseFirInterpolator: Invalid factor" + toString(static_cast<long long>(f)) +
                           " PolyphaseFirInterpolator name=" + name);
}

void PolyphaseFirInterpolator::setFactor(int32_t f) {
    if (f < 1)
        throw QELException("PolyphaseFirInterpolator: Invalid factor" + toString(f) +
                           " PolyphaseFirInterpolator name=" + name);
    checkOutputSize(f, largestInputBlock);
    // Assigned only after both checks, so a refused factor changes nothing.
    factor = f;
    if (context != nullptr) {
        if (Graph* graph = context->getGraph()) graph->setMultiplier(static_cast<double>(f));
        context->requestRateUpdate();
    }
    // Without an order there is no branch length to derive; setOrder derives it once the order
    // arrives.
    if (tapCount <= 0) return;
    updateBranchLength();
    if (maxBlockSize <= 0) return;
    // maxBlockSize only grows here. With 256-sample input blocks, going from factor 4 to 8 raises
    // it from 1024 to 2048, and a later drop back to 4 keeps 2048.
    const int64_t needed = static_cast<int64_t>(f) * largestInputBlock;
    if (needed > maxBlockSize) maxBlockSize = needed;
    // Also when the factor drops: the branches get longer, and the history
    // must hold their carried samples next to the largest block.
    resizeBuffers();
}

void PolyphaseFirInterpolator::setCoefficients(const std::vector<scalar>& b) {
    if (b.size() != static_cast<size_t>(std::max(tapCount, 0)))
        throw QELException("PolyphaseFirInterpolator: Numbrer of filter coefficients must be: " + toString(tapCount) +
                           ". Got: " + toString(static_cast<unsigned long long>(b.size())) + " Name=" + name);
    // With no factor or order the tables are cleared and stamped with 0, so tableMatches stays
    // false and process outputs silence.
    if (factor <= 0 || tapCount <= 0) {
        branchTable.clear();
        tableFactor = 0;
        tableBranchLength = 0;
        return;
    }
    const size_t f = static_cast<size_t>(factor);
    const size_t p = static_cast<size_t>(branchLength);
    branchTable.resize(f * p);
    for (size_t j = 0; j < f; ++j) {
        // Phase j goes to row f - 1 - j, reversed so that entry 0 meets the oldest input of the
        // window. Example with f = 2 and 5 taps (p = 3): phase 0 is b4, b2, b0 in row 1, and phase
        // 1 is 0, b3, b1 in row 0. A tap index past the end of b becomes a zero.
        scalar* branch = branchTable.data() + (f - 1 - j) * p;
        for (size_t k = 0; k < p; ++k) {
            const size_t tap = (p - 1 - k) * f + j;
            branch[k] = tap < b.size() ? b[tap] : 0.0f;
        }
    }
    // The same taps with the branches side by side, in output order: tap k
    // of the branch that makes output phase j at k * f + j.
    interleavedTable.resize(f * p);
    for (size_t k = 0; k < p; ++k)
        for (size_t j = 0; j < f; ++j) interleavedTable[k * f + j] = branchTable[(f - 1 - j) * p + k];
    tableFactor = factor;
    tableBranchLength = branchLength;
}

void PolyphaseFirInterpolator::checkMaxBlockSize(int64_t n) const {
    // A factor of 0 means Factor was never set, and the output bound cannot be derived without it.
    if (factor == 0)
        throw InvalidArgumentException(RequiredProperty::missingMessage(
            "Factor", {.prefix = "PolyphaseFirInterpolator: ", .typeName = "PolyphaseFirInterpolator", .name = name}));
    // The division keeps n * factor from overflowing; setMaxBlockSize relies on this check before
    // it multiplies.
    if (n <= 0 || n > MaxBufferSamples / factor)
        throw InvalidArgumentException("PolyphaseFirInterpolator: Invalid maxBlockSize" +
                                       toString(static_cast<long long>(n)) + " PolyphaseFirInterpolator name=" + name);
}

void PolyphaseFirInterpolator::setMaxBlockSize(int64_t n) {
    checkMaxBlockSize(n);
    // Sizes only grow: a smaller or equal n keeps the buffers, which still fit any block up to the
    // larger size.
    if (n <= largestInputBlock) return;
    largestInputBlock = n;
    maxBlockSize = n * factor;
    // Without an order or factor only the sizes are recorded; setOrder or setFactor resizes once
    // both are known.
    if (tapCount <= 0 || factor <= 0) return;
    updateBranchLength();
    resizeBuffers();
}

void PolyphaseFirInterpolator::fitMaxBlockSize(int64_t n) {
    const int64_t heldInput = largestInputBlock;
    const int64_t heldOutput = maxBlockSize;
    // Clearing both sizes keeps setMaxBlockSize from returning early for an n at or below the old
    // size, so the buffers can shrink.
    largestInputBlock = 0;
    maxBlockSize = 0;
    try {
        setMaxBlockSize(n);
    } catch (...) {
        // Refused before anything was resized.
        largestInputBlock = heldInput;
        maxBlockSize = heldOutput;
        throw;
    }
    // resizeBuffers keeps the carried samples at the front; the capacity
    // beyond the new sizes goes.
    history.shrink_to_fit();
    outputBuffer.shrink_to_fit();
    // shrink_to_fit may move the output storage, so the pointer is published again.
    if (!outputs.empty()) outputs[0] = outputBuffer.empty() ? nullptr : outputBuffer.data();
}

void PolyphaseFirInterpolator::process(const scalar* in, scalar* out, uint64_t n) {
    // When off, with an empty block or with a missing buffer, nothing is written and the history
    // stays as it is, so a switched-off element is frozen.
    if (n == 0 || off || out == nullptr || in == nullptr) return;
    // Blocks are bounded by the input block the buffers were sized for; while largestInputBlock is
    // 0, before setMaxBlockSize, every non-empty block throws.
    if (n > static_cast<uint64_t>(largestInputBlock))
        throw QELException(prefix() + "Block of " + toString(static_cast<unsigned long long>(n)) +
                           " samples exceeds the prepared block of " +
                           toString(static_cast<long long>(largestInputBlock)));
    const size_t f = static_cast<size_t>(factor);
    if (branchLength <= 0) {
        // No order yet: no taps, no history.
        std::fill(out, out + n * f, 0.0f);
        return;
    }

    const size_t p = static_cast<size_t>(branchLength);
    const size_t carried = p - 1;
    // Only the first m windows reach back into the carried samples, so only they are computed from
    // the history.
    const size_t m = std::min<size_t>(carried, n);
    const bool ready = tableMatches();
    scalar* h = history.data();
    const scalar* table = interleavedTable.data();

    // Output i * f + j is branch f - 1 - j over the window that ends at input i.
    std::memcpy(h + carried, in, m * sizeof(scalar));
    // The history now holds the carried samples, then the first m inputs, so the windows ending at
    // inputs 0 … m - 1 lie inside it. Example with p = 4 (3 carried), f = 4, n = 10: this call
    // gives outputs 0 … 11 from h[0 … 5], and the next gives the other 28 from in[0 … 9], starting
    // at out + 12.
    if (ready) InnerProduct::interleaved(h, m, table, p, f, out);
    if (n >= carried) {
        if (ready) InnerProduct::interleaved(in, n - carried, table, p, f, out + carried * f);
        // This runs only after both products, because the first one still reads the old carried
        // samples at the front of h; the last carried inputs become the next block's carried
        // samples.
        std::memcpy(h, in + n - carried, carried * sizeof(scalar));
    } else {
        // For a block shorter than the carried part, the oldest m samples drop and the rest move
        // down: with 3 carried and n = 1, c0, c1, c2, x0 becomes c1, c2, x0.
        std::memmove(h, h + m, carried * sizeof(scalar));
    }
    // A stale table still lets the history advance; only the output is silenced.
    if (!ready) std::fill(out, out + n * f, 0.0f);
}

scalar* PolyphaseFirInterpolator::process(scalar* in, uint64_t n) {
    // With no buffer sized yet, the call below does nothing and nullptr is returned.
    scalar* out = outputBuffer.empty() ? nullptr : outputBuffer.data();
    process(static_cast<const scalar*>(in), out, n);
    return out;
}

scalar PolyphaseFirInterpolator::process(scalar) { throw OperationNotSupportedException(); }

std::shared_ptr<ElementMeta> PolyphaseFirInterpolator::getMeta() const { return BasicFilterMeta::of<PolyphaseFirInterpolator>(); }

// Tables, sizes and the output buffer stay; only past inputs are forgotten.
void PolyphaseFirInterpolator::reset() { std::fill(history.begin(), history.end(), 0.0f); }

// Gives -1 until an order is set.
int64_t PolyphaseFirInterpolator::getOrder() const { return static_cast<int64_t>(tapCount) - 1; }

int32_t PolyphaseFirInterpolator::getFactor() const { return factor; }

bool PolyphaseFirInterpolator::isSwitchedOff() const { return off; }

} // namespace qel
