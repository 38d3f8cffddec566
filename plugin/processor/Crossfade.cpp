/*
 * Runs a raised-cosine fade whose position, counted in samples, persists across blocks, so a fade
 * that spans blocks or reverses midway continues from where it stood. prepare and jump only arm a
 * jump; begin, which mix calls first, lands it on the block's target.
 */
#include "plugin/processor/Crossfade.h"

#include <algorithm>
#include <cmath>
#include <cstring>

void Crossfade::prepare(int64_t samples) {
    length = std::max<int64_t>(samples, 1);
    // Keeps the position inside a shortened length, so the fade never starts beyond its end.
    position = std::clamp<int64_t>(position, 0, length);
    jumpPending = true;
}

int64_t Crossfade::lengthFor(double seconds, double rate) {
    const double r = rate > 0.0 && std::isfinite(rate) ? rate : 48000.0;
    return std::max<int64_t>(static_cast<int64_t>(std::llround(seconds * r)), 1);
}

void Crossfade::begin(bool towardsB) {
    if (!jumpPending) return;
    position = towardsB ? length : 0;
    jumpPending = false;
}

bool Crossfade::settledOn(bool towardsB) const {
    return jumpPending || position == (towardsB ? length : 0);
}

float Crossfade::share(int64_t at) const {
    const double phase = M_PI * static_cast<double>(at) / static_cast<double>(length);
    return static_cast<float>(0.5 - 0.5 * std::cos(phase));
}

void Crossfade::mix(bool towardsB, const float* const* a, const float* const* b, float* const* out, int32_t channels,
                    std::size_t n) {
    begin(towardsB);
    const int64_t target = towardsB ? length : 0;
    const int64_t start = position;
    const int64_t step = towardsB ? 1 : -1;
    for (int32_t c = 0; c < channels; ++c) {
        const float* from = a[c];
        const float* to = b[c];
        float* y = out[c];
        if (y == nullptr || from == nullptr || to == nullptr) continue;
        int64_t at = start;
        std::size_t k = 0;
        // The step comes before the share, so sample 0 already moves. For example, with length 4
        // and a start of 2 towards B, k = 0 sits at 3 and k = 1 at 4, and copying starts at k = 2.
        for (; k < n && at != target; ++k) {
            at += step;
            const float g = share(at);
            y[k] = from[k] + g * (to[k] - from[k]);
        }
        // Settled: the source itself.
        const float* rest = towardsB ? to : from;
        if (k < n && rest != y) std::memmove(y + k, rest + k, (n - k) * sizeof(float));
    }
    // Advances by the samples actually faded, at most the distance to the target, so the position
    // lands exactly on 0 or length.
    const auto moved = static_cast<int64_t>(std::min<std::size_t>(n, static_cast<std::size_t>(std::abs(target - start))));
    position = start + step * moved;
}
