/*
 * Accumulates a long-term power spectrum from audio that arrives chunk by chunk. add copies each
 * channel's samples into that channel's pending frame, and every full frame goes to addFrame.
 * addFrame windows the frame, transforms it and adds each bin's power to the channel's sums.
 * finish turns the sums into one mean per bin. The window, frame buffer, bin buffer and transform
 * are reused across calls and built on first use.
 */
#include "tools/render/WelchAverager.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "tools/render/RealFft.h"

namespace quorvex::tools {

namespace {

// Periodic Hann: overlapped by half, the windows add up to a constant. A
// frame of one sample is not windowed.
void hann(std::vector<float>& window, std::size_t length) {
    window.assign(length, 1.0f);
    if (length <= 1) return;
    for (std::size_t t = 0; t < length; ++t)
        window[t] = static_cast<float>(
            0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(t) / static_cast<double>(length)));
}

} // namespace

WelchAverager::WelchAverager(std::size_t channels, std::size_t size)
    : fftSize(size), bins(size / 2 + 1), pending(channels), power(channels) {
    // A power of two has one bit set, so n & (n - 1) is zero only for one: 64 & 63 == 0 passes,
    // while 48 & 47 == 32 is rejected.
    if (fftSize < 16 || (fftSize & (fftSize - 1)) != 0)
        throw std::invalid_argument("Spectrum: fftSize must be a power of two of at least 16");
    for (auto& sums : power) sums.assign(bins, 0.0);
    for (auto& samples : pending) samples.reserve(fftSize);
}

WelchAverager::~WelchAverager() = default;

void WelchAverager::add(const AudioBuffer& chunk, std::size_t count) {
    // With half overlap each sample after the first hop lands in two frames; for fftSize 1024 the
    // hop is 512.
    const std::size_t hop = fftSize / 2;
    for (std::size_t c = 0; c < pending.size(); ++c) {
        std::vector<float>& samples = pending[c];
        const float* in = chunk.channel(c);
        for (std::size_t taken = 0; taken < count;) {
            const std::size_t room = fftSize - samples.size();
            const std::size_t now = std::min(room, count - taken);
            samples.insert(samples.end(), in + taken, in + taken + now);
            taken += now;
            if (samples.size() == fftSize) {
                addFrame(c, samples.data(), fftSize);
                // Keeps the frame's second half as the start of the next frame, so the next full
                // frame needs only hop new samples.
                samples.erase(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(hop));
            }
        }
    }
    frames += count;
}

void WelchAverager::addFrame(std::size_t channel, const float* samples, std::size_t length) {
    // The window is rebuilt only when the length changes, which happens for the shorter
    // zero-padded frame that finish may add.
    if (window.size() != length) hann(window, length);
    double windowSum = 0.0;
    for (float w : window) windowSum += w;
    // A sine of amplitude A at a bin centre gives |X| = A * windowSum / 2.
    const double scale = 2.0 / windowSum;
    if (!fft) fft = std::make_unique<RealFft>(fftSize);
    // Zeroing the whole buffer first pads a frame shorter than fftSize with silence.
    frame.assign(fftSize, 0.0f);
    spectrumBins.resize(bins);
    for (std::size_t t = 0; t < length; ++t) frame[t] = samples[t] * window[t];
    fft->transform(frame.data(), spectrumBins.data());
    std::vector<double>& sums = power[channel];
    for (std::size_t k = 0; k < bins; ++k) {
        const double magnitude = std::abs(std::complex<double>(spectrumBins[k])) * scale;
        sums[k] += magnitude * magnitude;
    }
    ++frameTotal;
}

std::vector<double> WelchAverager::finish() {
    // Input shorter than one frame: one frame as long as the input, zero-padded.
    if (frames > 0 && frames < fftSize)
        for (std::size_t c = 0; c < pending.size(); ++c) addFrame(c, pending[c].data(), frames);
    std::vector<double> mean(bins, 0.0);
    if (frameTotal > 0) {
        for (std::size_t k = 0; k < bins; ++k) {
            double total = 0.0;
            for (const auto& sums : power) total += sums[k];
            // frameTotal goes up once per channel per frame, so two channels with three frames
            // each divide the summed power by 6.
            mean[k] = total / static_cast<double>(frameTotal);
        }
    }
    return mean;
}

} // namespace quorvex::tools
