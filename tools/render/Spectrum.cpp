#include "tools/render/Spectrum.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <stdexcept>

#include "tools/render/RealFft.h"

namespace quorvex::tools {

Spectrum Spectrum::analyse(const AudioBuffer& buffer, std::size_t fftSize) {
    if (fftSize < 16 || (fftSize & (fftSize - 1)) != 0)
        throw std::invalid_argument("Spectrum: fftSize must be a power of two of at least 16");

    Spectrum spectrum;
    spectrum.rate = buffer.sampleRate();
    const std::size_t bins = fftSize / 2 + 1;
    spectrum.hz.resize(bins);
    for (std::size_t k = 0; k < bins; ++k)
        spectrum.hz[k] = static_cast<double>(k) * spectrum.rate / static_cast<double>(fftSize);

    const std::size_t frames = buffer.frameCount();
    // Short input: one frame as long as the input, zero-padded to the transform size.
    const std::size_t frameLength = std::max<std::size_t>(1, std::min(fftSize, frames));
    const std::size_t hop = std::max<std::size_t>(1, frameLength / 2);

    std::vector<float> window(frameLength, 1.0f);
    double windowSum = 0.0;
    if (frameLength > 1) {
        for (std::size_t t = 0; t < frameLength; ++t) {
            // Periodic Hann: overlapped by half, the windows add up to a constant.
            window[t] = static_cast<float>(
                0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(t) / static_cast<double>(frameLength)));
        }
    }
    for (float w : window) windowSum += w;
    // A sine of amplitude A at a bin centre gives |X| = A * windowSum / 2.
    const double scale = 2.0 / windowSum;

    std::vector<double> power(bins, 0.0);
    std::size_t frameTotal = 0;
    if (frames > 0 && buffer.channelCount() > 0) {
        RealFft fft(fftSize);
        std::vector<float> frame(fftSize, 0.0f);
        std::vector<std::complex<float>> out(bins);
        for (std::size_t c = 0; c < buffer.channelCount(); ++c) {
            const float* samples = buffer.channel(c);
            for (std::size_t start = 0; start + frameLength <= frames; start += hop) {
                for (std::size_t t = 0; t < frameLength; ++t) frame[t] = samples[start + t] * window[t];
                fft.transform(frame.data(), out.data());
                for (std::size_t k = 0; k < bins; ++k) {
                    const double magnitude = std::abs(std::complex<double>(out[k])) * scale;
                    power[k] += magnitude * magnitude;
                }
                ++frameTotal;
            }
        }
    }

    spectrum.db.resize(bins, floorDb);
    if (frameTotal > 0) {
        for (std::size_t k = 0; k < bins; ++k) {
            const double mean = power[k] / static_cast<double>(frameTotal);
            spectrum.db[k] = mean > 0.0 ? std::max(floorDb, 10.0 * std::log10(mean)) : floorDb;
        }
    }
    return spectrum;
}

double Spectrum::levelAt(double frequency) const {
    if (db.empty()) return floorDb;
    const double binWidth = hz.size() > 1 ? hz[1] - hz[0] : 1.0;
    const double index = std::round(frequency / binWidth);
    const auto k = static_cast<std::size_t>(std::clamp(index, 0.0, static_cast<double>(db.size() - 1)));
    return db[k];
}

} // namespace quorvex::tools
