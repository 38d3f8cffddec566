/*
 * Implements the upsampler on top of MultirateFir. init reads the factor and reserves tap storage
 * before Fir::init runs. setCoefficients lays the taps out phase by phase in groups of four.
 * process gathers the newest inputs into one window and takes a four-lane dot product for each
 * phase. Block sizes from the graph count input samples, so they are multiplied by the factor
 * before the Fir's checks see them.
 */
#include "engine/elements/PolyphaseUpsampler.h"

#include <algorithm>
#include <cstring>

#include "engine/core/BasicFilterMeta.h"
#include "engine/core/Util.h"

namespace qel {

PolyphaseUpsampler::PolyphaseUpsampler() : MultirateFir("PolyphaseUpsampler") {}

void PolyphaseUpsampler::init(const std::string& elementName, const PropertyMap& elementProperties,
                              const std::shared_ptr<DSPContext>& elementContext) {
    phaseGroups = 0;
    readFactor(elementProperties, elementName);
    // The largest layout this factor allows: the most taps per phase that
    // still keep T within 256, in groups of four, for every phase.
    if (factor <= maxTaps) {
        // Example with maxTaps 256: factor 3 allows 85 taps per phase, that is 22 groups and 66
        // groups in all, more than the 64 that 256 / 4 gives. A factor above maxTaps reserves
        // nothing: any tap count then rounds past maxTaps and roundedTapCount refuses it.
        const size_t mostPhaseGroups = (maxTaps / factor + 3) / 4;
        groups.reserve(std::max(maxTaps / 4, factor * mostPhaseGroups));
        window.reserve(mostPhaseGroups);
    }
    Fir::init(elementName, elementProperties, elementContext);
}

size_t PolyphaseUpsampler::roundedTapCount(size_t count) const {
    // Example: 10 taps at factor 4 round to 12, 3 per phase; the error reports orders, one below
    // the tap counts.
    const unsigned long long rounded = static_cast<unsigned long long>((count + factor - 1) / factor) * factor;
    if (rounded > maxTaps)
        throw QELException("PolyphaseUpsampler: Maximum filter order is " +
                           toString(static_cast<unsigned long long>(maxTaps - 1)) +
                           ". You requested: " + toString(rounded - 1));
    return static_cast<size_t>(rounded);
}

void PolyphaseUpsampler::setCoefficients(const scalar* values, size_t count) {
    if (count == 0) throw QELException("PolyphaseUpsampler: Size of filter coefficients must be greater than zero.");
    if (values == nullptr) throw QELException("PolyphaseUpsampler: b cannot be null");
    requireFactor();
    const size_t rounded = roundedTapCount(count);
    const size_t perPhase = rounded / factor;
    const size_t newPhaseGroups = (perPhase + 3) / 4;

    groups.resize(factor * newPhaseGroups);
    for (size_t p = 0; p < factor; ++p) {
        FourLanes* phase = groups.data() + p * newPhaseGroups;
        for (size_t q = 0; q < 4 * newPhaseGroups; ++q) {
            const size_t index = p + q * factor;
            // Lane q of phase p holds c[p + q·F]; F = 2 with 5 taps gives phase 0 = c0, c2, c4, 0
            // and phase 1 = c1, c3, 0, 0.
            phase[q / 4].lane[q % 4] = index < count ? values[index] : 0.0f;
        }
    }
    // The window is zeroed because process writes only its first L lanes, so the padding lanes
    // must stay 0 and add nothing.
    window.assign(newPhaseGroups, FourLanes{});
    phaseGroups = newPhaseGroups;
    phaseTaps = perPhase;
    adoptTapCount(rounded, (rounded + 3) / 4);
}

void PolyphaseUpsampler::process(const scalar* in, scalar* out, uint64_t n) {
    if (n == 0 || in == nullptr || out == nullptr) return;
    // maxBlockSize counts output samples, so the input bound is maxBlockSize / factor.
    checkBlockSize("PolyphaseUpsampler: ", n, factor > 0 ? maxBlockSize / static_cast<int64_t>(factor) : 0);
    if (taps == 0) {
        std::fill(out, out + n * factor, 0.0f);
        return;
    }
    const scalar* h = history.data() + newestPosition();
    // h is where the new inputs start, so reading back from it reaches the carried samples of
    // earlier blocks for the first inputs of the block.
    std::memcpy(history.data() + newestPosition(), in, n * sizeof(scalar));
    FourLanes* w = window.data();
    for (uint64_t m = 0; m < n; ++m) {
        const scalar* newest = h + m;
        // Lane q gets the input q samples before input m, newest first, matching lane q of every
        // phase; the window is filled once per input and shared by all phases.
        for (size_t q = 0; q < phaseTaps; ++q) w[q / 4].lane[q % 4] = newest[-static_cast<std::ptrdiff_t>(q)];
        scalar* phaseOutputs = out + m * factor;
        for (size_t p = 0; p < factor; ++p)
            phaseOutputs[p] = FourLaneProduct::aligned(w, groups.data() + p * phaseGroups, phaseGroups);
    }
    carryHistory(n);
}

int64_t PolyphaseUpsampler::outputCount(int64_t n) const {
    requireFactor();
    int64_t scaled = 0;
    // n × factor is refused where it does not fit in 64 bits, before the Fir sees it.
    if (__builtin_mul_overflow(n, static_cast<int64_t>(factor), &scaled))
        throw QELException("Fir: Invalid maxBlockSize" + toString(static_cast<long long>(n)));
    return scaled;
}

void PolyphaseUpsampler::checkMaxBlockSize(int64_t n) const { Fir::checkMaxBlockSize(outputCount(n)); }

void PolyphaseUpsampler::setMaxBlockSize(int64_t n) { Fir::setMaxBlockSize(outputCount(n)); }

std::shared_ptr<ElementMeta> PolyphaseUpsampler::getMeta() const { return BasicFilterMeta::of<PolyphaseUpsampler>(); }

} // namespace qel
