#pragma once

#include <complex>
#include <cstddef>
#include <memory>
#include <vector>

#include "tools/render/AudioBuffer.h"

namespace quorvex::tools {

class RealFft;

// The arithmetic behind a long-term spectrum: Hann-windowed frames with half
// overlap, their power summed per bin over frames and channels. The audio goes
// in chunk by chunk and only one frame per channel is kept, so a long file is
// averaged in constant memory.
class WelchAverager {
public:
    // fftSize must be a power of two of at least 16 (std::invalid_argument otherwise).
    WelchAverager(std::size_t channels, std::size_t fftSize);
    ~WelchAverager();
    WelchAverager(const WelchAverager&) = delete;
    WelchAverager& operator=(const WelchAverager&) = delete;

    // The first `frames` frames of the chunk, which has the averager's channels.
    void add(const AudioBuffer& chunk, std::size_t frames);
    // Per bin (fftSize / 2 + 1 of them), the power summed over the channels
    // and averaged over the frames of everything added; all zero when nothing
    // was. Input shorter than one frame is taken as one zero-padded frame.
    // Call once, after the last chunk.
    std::vector<double> finish();

private:
    // Adds the power of one frame, windowed by a Hann window of its length
    // and zero-padded to the transform size, to the channel's sums.
    void addFrame(std::size_t channel, const float* samples, std::size_t length);

    std::size_t fftSize;
    std::size_t bins;
    std::size_t frames = 0;
    // Per channel: the samples not yet consumed by whole frames.
    std::vector<std::vector<float>> pending;
    std::vector<std::vector<double>> power;
    std::size_t frameTotal = 0;
    std::vector<float> window;
    std::vector<float> frame;
    std::vector<std::complex<float>> spectrumBins;
    std::unique_ptr<RealFft> fft;
};

} // namespace quorvex::tools
