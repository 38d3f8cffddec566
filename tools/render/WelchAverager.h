#pragma once

#include <complex>
#include <cstddef>
#include <memory>
#include <vector>

#include "tools/render/AudioBuffer.h"
#include "tools/render/Spectrum.h"

namespace quorvex::tools {

class RealFft;

// Spectrum::analyse fed in pieces: the audio goes in chunk by chunk and only
// one frame per channel is kept, so a long file is analysed in constant
// memory. The spectrum is the one Spectrum::analyse gives for the whole audio.
class SpectrumAnalyser {
public:
    // fftSize as for Spectrum::analyse (std::invalid_argument otherwise).
    SpectrumAnalyser(std::size_t channels, double sampleRate, std::size_t fftSize = Spectrum::defaultFftSize);
    ~SpectrumAnalyser();
    SpectrumAnalyser(const SpectrumAnalyser&) = delete;
    SpectrumAnalyser& operator=(const SpectrumAnalyser&) = delete;

    // The first `frames` frames of the chunk, which has the analyser's channels.
    void add(const AudioBuffer& chunk, std::size_t frames);
    // The spectrum of everything added (call once, after the last chunk).
    Spectrum finish();

private:
    // Adds the power of one frame, windowed by a Hann window of its length
    // and zero-padded to the transform size, to the channel's sums.
    void addFrame(std::size_t channel, const float* samples, std::size_t length);

    std::size_t fftSize;
    double rate;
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
