#pragma once

#include <cstddef>
#include <cstdint>

// Moves a signal between two sources without a step: the share of source B
// rises from 0 to 1 (or falls back) along a raised cosine over a fixed
// number of samples, and turns round wherever it stands when the target
// flips midway. Settled on a source, the output is that source bit for bit.
//
// Threading: prepare on the main thread while no block runs; the rest on
// the audio thread, where nothing allocates.
class Crossfade {
public:
    // A full move takes `samples` samples (at least 1); the fade jumps to its
    // target at the next mix.
    void prepare(int64_t samples);
    // The length of a move of `seconds` at `rate` (48 kHz when the rate is not set).
    static int64_t lengthFor(double seconds, double rate);
    // The next block starts settled on its target, without a move.
    void jump() { jumpPending = true; }
    // A block's target, first thing in every block: a pending jump lands on it.
    void begin(bool towardsB);
    // Whether the output is source B alone (true) or A alone (false) and stays so with this target.
    bool settledOn(bool towardsB) const;
    // The samples a move towards A still takes from here (0: settled on A).
    int64_t samplesToA() const { return jumpPending ? 0 : position; }

    // n samples of `channels` channels: out[c] = A, B or the mix on the way
    // towards B (towardsB) or A. An output may be the buffer of either
    // source; a null output or source channel is passed over.
    void mix(bool towardsB, const float* const* a, const float* const* b, float* const* out, int32_t channels,
             std::size_t n);

private:
    // The share of B at `position` samples along a move.
    float share(int64_t at) const;

    int64_t length = 1;
    // Samples along the move from A (0) to B (length).
    int64_t position = 0;
    bool jumpPending = true;
};
