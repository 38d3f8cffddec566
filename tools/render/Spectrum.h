#pragma once

#include <cstddef>
#include <vector>

#include "tools/render/AudioBuffer.h"

namespace quorvex::tools {

// The long-term magnitude spectrum of a buffer: Hann-windowed frames with half
// overlap (Welch's method), power averaged over frames and channels, in dB
// relative to a full-scale sine (a sine of amplitude 1 at a bin centre reads 0 dB).
class Spectrum {
public:
    static constexpr std::size_t defaultFftSize = 8192;
    static constexpr double floorDb = -200.0;

    Spectrum() = default;
    Spectrum(double sampleRate, std::vector<double> frequencies, std::vector<double> levelsDb);

    // fftSize must be a power of two of at least 16. A buffer shorter than one
    // frame is analysed as one zero-padded frame. SpectrumAnalyser does the
    // same in pieces.
    static Spectrum analyse(const AudioBuffer& buffer, std::size_t fftSize = defaultFftSize);

    // Bin k lies at k * sampleRate / fftSize, from 0 to Nyquist.
    const std::vector<double>& frequencies() const { return hz; }
    const std::vector<double>& levelsDb() const { return db; }
    double sampleRate() const { return rate; }

    // The spectrum of mean powers per bin (fftSize / 2 + 1 of them) relative
    // to a full-scale sine's, in dB and floored at floorDb.
    static Spectrum fromPower(double sampleRate, std::size_t fftSize, const std::vector<double>& meanPower);

    // The level of the bin nearest the frequency.
    double levelAt(double frequency) const;

private:
    double rate = 0.0;
    std::vector<double> hz;
    std::vector<double> db;
};

} // namespace quorvex::tools
