#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Delays the bypassed signal by the latency the plug-in reports, so that a
// host which aligns tracks by that latency hears bypassed and processed audio
// at the same place. It hears the input of every block, bypassed or not, so a
// bypass switched on mid-stream continues the signal without a gap.
//
// Two input channels (left, right); a null channel reads as silence.
//
// Threading: prepare on the main thread while no block runs; remember and
// process on the audio thread. Neither allocates.
class BypassDelay {
public:
    // A delay of `length` samples (0: a plain copy), cleared.
    void prepare(std::size_t length);
    std::size_t getLength() const { return length; }
    // Forgets the remembered input, as after prepare; allocates nothing.
    void clear();

    // Takes n input samples without producing output.
    void remember(const float* left, const float* right, std::size_t n);
    // Output channel 0 takes the delayed left input, channel 1 the delayed
    // right one, any further channel silence. Inputs and outputs may be the
    // same buffers; a null output channel is passed over.
    void process(const float* left, const float* right, float* const* outputs, int32_t outputCount,
                 std::size_t n);

private:
    std::size_t length = 0;
    std::size_t position = 0;
    std::vector<float> leftRing;
    std::vector<float> rightRing;
};
