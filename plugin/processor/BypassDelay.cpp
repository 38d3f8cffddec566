/*
 * Delays a stereo signal by `length` samples through two ring buffers that share one position,
 * where the oldest sample sits. process swaps each input sample with the one stored `length`
 * samples earlier, so the output lags the input by exactly that much. remember stores input
 * without producing output, which keeps the history current. prepare sizes and zeroes the rings,
 * clear zeroes them at the same length, and a length of 0 passes the input straight through.
 */
#include "plugin/processor/BypassDelay.h"

#include <algorithm>

void BypassDelay::prepare(std::size_t samples) {
    length = samples;
    position = 0;
    leftRing.assign(samples, 0.0f);
    rightRing.assign(samples, 0.0f);
}

void BypassDelay::clear() {
    position = 0;
    std::fill(leftRing.begin(), leftRing.end(), 0.0f);
    std::fill(rightRing.begin(), rightRing.end(), 0.0f);
}

void BypassDelay::remember(const float* left, const float* right, std::size_t n) {
    if (length == 0) return;
    // Short blocks step the ring sample by sample, and a null channel is stored as silence.
    if (n < length) {
        for (std::size_t k = 0; k < n; ++k) {
            leftRing[position] = left != nullptr ? left[k] : 0.0f;
            rightRing[position] = right != nullptr ? right[k] : 0.0f;
            position = position + 1 == length ? 0 : position + 1;
        }
        return;
    }
    // The last `length` samples, oldest first, and the ring starts over.
    const std::size_t first = n - length;
    auto keep = [&](const float* in, std::vector<float>& ring) {
        if (in != nullptr)
            std::copy(in + first, in + n, ring.begin());
        else
            std::fill(ring.begin(), ring.end(), 0.0f);
    };
    keep(left, leftRing);
    keep(right, rightRing);
    position = 0;
}

void BypassDelay::process(const float* left, const float* right, float* const* outputs, int32_t outputCount,
                          std::size_t n) {
    float* outLeft = outputCount > 0 ? outputs[0] : nullptr;
    float* outRight = outputCount > 1 ? outputs[1] : nullptr;
    for (std::size_t k = 0; k < n; ++k) {
        // Both inputs are read before any output of this sample is written:
        // an output may be an input's own buffer.
        float x0 = left != nullptr ? left[k] : 0.0f;
        float x1 = right != nullptr ? right[k] : 0.0f;
        if (length > 0) {
            // Example with length 2 after clear: inputs a, b, c, d give 0, 0, a, b.
            std::swap(x0, leftRing[position]);
            std::swap(x1, rightRing[position]);
            position = position + 1 == length ? 0 : position + 1;
        }
        if (outLeft != nullptr) outLeft[k] = x0;
        if (outRight != nullptr) outRight[k] = x1;
    }
    for (int32_t c = 2; c < outputCount; ++c)
        if (outputs[c] != nullptr) std::fill(outputs[c], outputs[c] + n, 0.0f);
}
