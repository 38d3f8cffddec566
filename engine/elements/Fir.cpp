/*
 * Runs a direct-form FIR filter whose taps are stored in zero-padded groups of four, each output
 * being one four-lane inner product over a window of the history buffer. Coefficient changes pass
 * through checkTapCount and adoptTapCount, and adoptTapCount keeps the carried inputs aligned with
 * the new window width. Block, single-sample and iterative calls all write their input at the
 * newest position 4G − 1, and carryHistory then moves the last T − 1 inputs back in front of it.
 * The iterative path writes its trial sample in place and defers the carry to endIteration.
 * setMaxBlockSize sizes the history every path writes into.
 */
#include "engine/elements/Fir.h"

#include <algorithm>
#include <cstring>

#include "engine/core/BasicFilterMeta.h"
#include "engine/core/InvalidArgumentException.h"
#include "engine/core/Util.h"

namespace qel {

namespace {
// 64 groups hold 256 taps, so the later resizes in setCoefficients stay within the reserved
// capacity.
constexpr size_t reservedGroups = Fir::maxTaps / 4;
} // namespace

Fir::Fir() : SingleOutputFilter("Fir") {}

void Fir::init(const std::string& elementName, const PropertyMap& elementProperties,
               const std::shared_ptr<DSPContext>& elementContext) {
    SingleOutputFilter::init(elementName, elementProperties, elementContext);
    groups.reserve(reservedGroups);
    setCoefficientsFromProperties(elementProperties);
}

void Fir::init(const std::string& elementName, const std::shared_ptr<DSPContext>& elementContext) {
    SingleOutputFilter::init(elementName, elementContext);
    groups.reserve(reservedGroups);
}

void Fir::propertyChanged(const std::string& propertyName, const std::shared_ptr<std::vector<scalar>>& values) {
    if (propertyName != "Coefficients") throw InvalidArgumentException("Fir: Invalid property name " + propertyName);
    // A null vector goes on as zero values, which setCoefficients refuses with its null message.
    if (!values) {
        setCoefficients(nullptr, 0);
        return;
    }
    setCoefficients(values->data(), values->size());
}

void Fir::setCoefficientsFromProperties(const PropertyMap& elementProperties) {
    const auto found = elementProperties.find("Coefficients");
    // Without the key, any current taps stay.
    if (found == elementProperties.end()) return;
    auto values = std::make_shared<std::vector<float>>();
    Util::splitToFloats(found->second, "|", values);
    setCoefficients(values->data(), values->size());
}

void Fir::checkTapCount(size_t count) {
    // Orders are taps minus one: 300 values report "Maximum filter order is 255. You requested:
    // 299".
    if (count > maxTaps)
        throw QELException("Maximum filter order is " + toString(static_cast<unsigned long long>(maxTaps - 1)) +
                           ". You requested: " + toString(static_cast<unsigned long long>(count - 1)));
}

void Fir::setCoefficients(const scalar* values, size_t count) {
    checkTapCount(count);
    // This is checked after the size, so an oversized request fails on the order before the null
    // test.
    if (values == nullptr || count == 0) throw QELException("Fir: b cannot be null");
    // Rounds up to whole groups: 10 taps make 3 groups, whose lanes 10 and 11 are zero and add
    // nothing to the product.
    const size_t newGroups = (count + 3) / 4;
    groups.resize(newGroups);
    for (size_t j = 0; j < newGroups; ++j)
        for (size_t l = 0; l < 4; ++l) {
            const size_t index = 4 * j + l;
            groups[j].lane[l] = index < count ? values[index] : 0.0f;
        }
    adoptTapCount(count, newGroups);
}

void Fir::adoptTapCount(size_t newTaps, size_t newGroups) {
    // Before the first block size there is no history to move, and an unchanged layout needs no
    // move either.
    if (!history.empty() && (newTaps != taps || newGroups != groupCount)) {
        // Without this move a new tap count would read samples of the old
        // layout (or stale block samples) as the newest inputs.
        const size_t oldWidth = 4 * groupCount;
        const size_t newWidth = 4 * newGroups;
        // Example: going from 6 taps (W 8) to 10 taps (W 12), kept is 5. The samples at 2..6 move
        // to 6..10 and positions 2..5 become zero, so 2..10 is the new carried span.
        const size_t kept = std::min(taps, newTaps) > 0 ? std::min(taps, newTaps) - 1 : 0;
        scalar* h = history.data();
        if (kept > 0) std::memmove(h + newWidth - 1 - kept, h + oldWidth - 1 - kept, kept * sizeof(scalar));
        if (newTaps - 1 > kept) std::fill(h + newWidth - newTaps, h + newWidth - 1 - kept, 0.0f);
    }
    taps = newTaps;
    groupCount = newGroups;
}

void Fir::checkBlockSize(const char* messagePrefix, uint64_t framesPerBuffer, int64_t prepared) const {
    // A negative prepared size counts as zero, in which case every non-empty block is refused.
    if (framesPerBuffer > static_cast<uint64_t>(std::max<int64_t>(prepared, 0)))
        throw QELException(std::string(messagePrefix) + "Block of " +
                           toString(static_cast<unsigned long long>(framesPerBuffer)) +
                           " samples exceeds maxBlockSize " + toString(static_cast<long long>(prepared)));
}

void Fir::carryHistory(uint64_t n) {
    // With fewer than two taps nothing is carried between blocks.
    if (taps < 2) return;
    scalar* h = history.data();
    const size_t width = 4 * groupCount;
    // Example: with 5 taps, W 8 and n 4, the block sits at 7..10 and its last four inputs move to
    // 3..6; the ranges may overlap, so memmove is used.
    std::memmove(h + width - taps, h + width - taps + n, (taps - 1) * sizeof(scalar));
}

void Fir::process(const scalar* in, scalar* out, uint64_t n) {
    if (n == 0 || in == nullptr || out == nullptr) return;
    checkBlockSize("Fir: ", n, maxBlockSize);
    // No taps means silence, and the history is left untouched.
    if (taps == 0) {
        std::fill(out, out + n, 0.0f);
        return;
    }
    scalar* h = history.data() + newestPosition();
    // The input goes in first, so out may be in.
    std::memcpy(h, in, n * sizeof(scalar));
    uint64_t k = 0;
    // Four outputs are computed per call while four remain. Output k reads the W history positions
    // from W − 1 + k back to k.
    for (; k + 4 <= n; k += 4) FourLaneProduct::reversedFour(groups.data(), groupCount, h + k, 1, out + k);
    for (; k < n; ++k) out[k] = FourLaneProduct::reversed(groups.data(), groupCount, h + k);
    carryHistory(n);
}

scalar* Fir::process(scalar* in, uint64_t n) {
    // Before setMaxBlockSize the buffer is empty: out is null, nothing is processed and null is
    // returned.
    scalar* out = outputBuffer.empty() ? nullptr : outputBuffer.data();
    process(static_cast<const scalar*>(in), out, n);
    return out;
}

scalar Fir::process(scalar in) {
    // A single sample still needs a prepared block size, since the history it writes into comes
    // from setMaxBlockSize.
    checkBlockSize("Fir: ", 1, maxBlockSize);
    if (taps == 0) return 0.0f;
    scalar* h = history.data() + newestPosition();
    *h = in;
    const scalar y = FourLaneProduct::reversed(groups.data(), groupCount, h);
    carryHistory(1);
    return y;
}

scalar* Fir::iterate(const std::shared_ptr<std::vector<scalar>>& inputs, uint64_t, int32_t) {
    // The input is read before any other check, so a bad input list fails first.
    const scalar input = firstInput(inputs);
    checkBlockSize("Fir: ", 1, maxBlockSize);
    if (taps == 0) {
        trialOutputs[0] = 0.0f;
        return trialOutputs.data();
    }
    scalar* h = history.data() + newestPosition();
    *h = input;
    trialOutputs[0] = FourLaneProduct::reversed(groups.data(), groupCount, h);
    return trialOutputs.data();
}

void Fir::endIteration(int32_t sampleIndex) {
    // Carrying one sample makes the tried input the newest of the T − 1 carried samples.
    if (taps > 0 && !history.empty()) carryHistory(1);
    SingleOutputFilter::endIteration(sampleIndex);
}

void Fir::setMaxBlockSize(int64_t n) {
    const int64_t previous = maxBlockSize;
    SingleOutputFilter::setMaxBlockSize(n);
    // Only a changed size reallocates; the new history is zeroed, so the carried inputs are lost.
    if (maxBlockSize == previous) return;
    // maxBlockSize + 256 covers a block written from W − 1 onward, since W never exceeds 256.
    std::vector<scalar>(static_cast<size_t>(maxBlockSize) + maxTaps, 0.0f).swap(history);
}

std::shared_ptr<ElementMeta> Fir::getMeta() const { return BasicFilterMeta::of<Fir>(); }

// Zeroing the whole buffer clears the carried inputs for any tap count.
void Fir::reset() { std::fill(history.begin(), history.end(), 0.0f); }

} // namespace qel
