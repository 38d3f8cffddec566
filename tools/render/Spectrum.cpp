#include "tools/render/Spectrum.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <stdexcept>

#include "tools/render/SpectrumAnalyser.h"

namespace quorvex::tools {

Spectrum::Spectrum(double sampleRate, std::vector<double> frequencies, std::vector<double> levels)
    : rate(sampleRate), hz(std::move(frequencies)), db(std::move(levels)) {}

Spectrum Spectrum::analyse(const AudioBuffer& buffer, std::size_t fftSize) {
    SpectrumAnalyser analyser(buffer.channelCount(), buffer.sampleRate(), fftSize);
    analyser.add(buffer, buffer.frameCount());
    return analyser.finish();
}

double Spectrum::levelAt(double frequency) const {
    if (db.empty()) return floorDb;
    const double binWidth = hz.size() > 1 ? hz[1] - hz[0] : 1.0;
    const double index = std::round(frequency / binWidth);
    const auto k = static_cast<std::size_t>(std::clamp(index, 0.0, static_cast<double>(db.size() - 1)));
    return db[k];
}

} // namespace quorvex::tools
