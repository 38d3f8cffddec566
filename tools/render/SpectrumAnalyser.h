#pragma once

#include <cstddef>

#include "tools/render/AudioBuffer.h"
#include "tools/render/Spectrum.h"
#include "tools/render/WelchAverager.h"

namespace quorvex::tools {

// Spectrum::analyse fed in pieces: the audio goes in chunk by chunk and only
// one frame per channel is kept, so a long file is analysed in constant
// memory. The spectrum is the one Spectrum::analyse gives for the whole audio.
class SpectrumAnalyser {
public:
    // fftSize as for Spectrum::analyse (std::invalid_argument otherwise).
    SpectrumAnalyser(std::size_t channels, double sampleRate, std::size_t fftSize = Spectrum::defaultFftSize);

    // The first `frames` frames of the chunk, which has the analyser's channels.
    void add(const AudioBuffer& chunk, std::size_t frames);
    // The spectrum of everything added (call once, after the last chunk).
    Spectrum finish();

private:
    std::size_t fftSize;
    double rate;
    WelchAverager averager;
};

} // namespace quorvex::tools
