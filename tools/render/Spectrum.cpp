/*
 * Turns the mean power per bin from a WelchAverager into bin frequencies and dB levels, and reads
 * back the level nearest a frequency; analyse feeds the whole buffer to the averager in one add.
 */
#include "tools/render/Spectrum.h"

#include <algorithm>
#include <cmath>

#include "tools/render/WelchAverager.h"

namespace quorvex::tools {

Spectrum::Spectrum(double sampleRate, std::vector<double> frequencies, std::vector<double> levels)
    : rate(sampleRate), hz(std::move(frequencies)), db(std::move(levels)) {}

Spectrum Spectrum::analyse(const AudioBuffer& buffer, std::size_t fftSize) {
    WelchAverager averager(buffer.channelCount(), fftSize);
    averager.add(buffer, buffer.frameCount());
    return fromPower(buffer.sampleRate(), fftSize, averager.finish());
}

Spectrum Spectrum::fromPower(double sampleRate, std::size_t fftSize, const std::vector<double>& meanPower) {
    const std::size_t bins = meanPower.size();
    std::vector<double> hz(bins);
    // Example: at 48000 Hz with fftSize 8192, bin 1 lies at about 5.86 Hz.
    for (std::size_t k = 0; k < bins; ++k) hz[k] = static_cast<double>(k) * sampleRate / static_cast<double>(fftSize);
    std::vector<double> db(bins, floorDb);
    for (std::size_t k = 0; k < bins; ++k)
        db[k] = meanPower[k] > 0.0 ? std::max(floorDb, 10.0 * std::log10(meanPower[k])) : floorDb;
    return Spectrum(sampleRate, std::move(hz), std::move(db));
}

double Spectrum::levelAt(double frequency) const {
    if (db.empty()) return floorDb;
    const double binWidth = hz.size() > 1 ? hz[1] - hz[0] : 1.0;
    // Rounding, then clamping, sends a frequency past Nyquist to the last bin and a negative one
    // to bin 0.
    const double index = std::round(frequency / binWidth);
    const auto k = static_cast<std::size_t>(std::clamp(index, 0.0, static_cast<double>(db.size() - 1)));
    return db[k];
}

} // namespace quorvex::tools
