#include "engine/elements/DelayLine.h"

#include <algorithm>

#include "engine/core/InvalidArgumentException.h"
#include "engine/core/OperationNotSupportedException.h"
#include "engine/core/RequiredProperty.h"
#include "engine/core/Util.h"

namespace qel {

namespace {
constexpr uint64_t HistoryAlignment = 64;
}

DelayLine::DelayLine()
    : meta(std::make_shared<DelayLineMeta>()), taps(std::make_shared<std::vector<int32_t>>()) {}

DelayLine::~DelayLine() = default;

void DelayLine::propertyChanged(const std::string&, scalar) { throw OperationNotSupportedException(); }

void DelayLine::init(const std::string& elementName, const PropertyMap& elementProperties,
                     const std::shared_ptr<DSPContext>& elementContext) {
    Filter::init(elementName, elementProperties, elementContext);
    // Until the taps pass their checks the element has none: a failed init
    // leaves nothing that could point outside the history.
    taps = std::make_shared<std::vector<int32_t>>();

    const std::string& tapsText =
        RequiredProperty::read(properties, "Taps", {.prefix = "DelayLine: ", .typeName = "DelayLine", .name = name},
                               RequiredProperty::Failure::plain);
    const size_t count = Util::countPieces(tapsText, "|");
    if (count == 0)
        throw InvalidArgumentException("Number of taps must be at least 1. Number of taps: " +
                                       toString(static_cast<unsigned long>(count)) + " DelayLine name=" + name);
    // Each tap is an output port the graph keeps tables for.
    if (count > static_cast<size_t>(MaxBufferSamples))
        throw InvalidArgumentException("DelayLine: Invalid number of taps " +
                                       toString(static_cast<unsigned long>(count)) + " DelayLine name=" + name);
    auto parsed = std::make_shared<std::vector<int32_t>>();
    Util::splitToInts(tapsText, "|", parsed);
    int32_t largest = largestTap;
    for (int32_t tap : *parsed) {
        if (tap < 1 || tap > MaxBufferSamples) throw InvalidArgumentException("Invalid tap value: " + toString(tap));
        if (tap > largest) largest = tap;
    }

    if (history && largest > largestTap)
        growHistory(static_cast<uint64_t>(maxBlockSize) + static_cast<uint64_t>(largest) + 1);
    largestTap = largest;
    taps = parsed;
    meta->setNumberOfOutputs(static_cast<int32_t>(taps->size()));
    outputs.resize(taps->size(), nullptr);
    pointOwnOutputs();
}

void DelayLine::pointOwnOutputs() {
    if (!history) return;
    // Before the first block the pointers are set for a block of the maximum
    // size: the Sequential method binds its inputs to them when the block size
    // is set, and with its blocks of one sample they never move afterwards.
    // After a fit to shorter blocks the last block may be longer than the
    // history now serves: its pointers are stale anyway, as a restart follows.
    const uint64_t longest = static_cast<uint64_t>(maxBlockSize);
    pointOutputs(outputs, lastBlockSize > 0 && lastBlockSize <= longest ? lastBlockSize : longest);
}

void DelayLine::growHistory(uint64_t size) {
    auto fresh = std::make_shared<Buffer>(size, HistoryAlignment);
    if (history) {
        // The newest samples, as many as the new history holds (fewer when it is fitted to shorter blocks).
        const uint64_t kept = std::min(history->getSize(), size);
        fresh->shiftIn(history->getData() + (history->getSize() - kept), kept);
    }
    history = fresh;
}

void DelayLine::pointOutputs(std::vector<scalar*>& list, uint64_t n) {
    scalar* data = history->getData();
    const uint64_t size = history->getSize();
    const std::vector<int32_t>& delays = *taps;
    for (size_t i = 0; i < delays.size(); ++i)
        list.at(i) = data + (size - n - static_cast<uint64_t>(delays[i]));
}

void DelayLine::process(const std::vector<const scalar*>& inputs, const std::vector<scalar*>& outs, uint64_t n) {
    if (!history)
        throw QELException("DelayLine: Cannot process before setMaxBlockSize. DelayLine name=" + name);
    if (n > static_cast<uint64_t>(maxBlockSize))
        throw QELException("DelayLine: Block of " + toString(static_cast<unsigned long long>(n)) +
                           " samples exceeds maxBlockSize " + toString(static_cast<long long>(maxBlockSize)) +
                           ". DelayLine name=" + name);
    const scalar* in = inputs.at(0);
    if (in != nullptr) {
        history->shiftIn(in, n);
    } else if (n > 0) {
        // Unconnected input: silence enters the history.
        scalar* data = history->getData();
        const uint64_t size = history->getSize();
        history->shiftIn(data, n);
        std::fill(data + (size - n), data + size, 0.0f);
    }
    // The outputs are pointers, not copies: the caller's list receives them.
    pointOutputs(const_cast<std::vector<scalar*>&>(outs), n);
    lastBlockSize = n;
}

void DelayLine::process(const std::vector<const scalar*>& inputs, uint64_t n) { process(inputs, outputs, n); }

void DelayLine::checkMaxBlockSize(int64_t n) const {
    if (n <= 0 || n > MaxBufferSamples)
        throw QELException("DelayLine: Invalid maxBlockSize" + toString(static_cast<long long>(n)));
}

void DelayLine::setMaxBlockSize(int64_t n) {
    checkMaxBlockSize(n);
    if (n <= maxBlockSize) return;
    growHistory(static_cast<uint64_t>(n) + static_cast<uint64_t>(largestTap) + 1);
    maxBlockSize = n;
    pointOwnOutputs();
}

scalar* DelayLine::getOutput(int32_t index) {
    if (index >= meta->getNumberOfOutputs())
        throw InvalidArgumentException("DelayLine: Invalid output index: " + toString(index));
    return outputs.at(static_cast<size_t>(index));
}

const std::vector<scalar*>& DelayLine::getOutputs() const { return outputs; }

std::shared_ptr<ElementMeta> DelayLine::getMeta() const { return meta; }

void DelayLine::reset() { throw OperationNotSupportedException(); }

void DelayLine::restart() {
    if (history) history->clear();
}

} // namespace qel
