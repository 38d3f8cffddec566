/*
 * Forwards each chunk to a WelchAverager, then converts its mean powers with Spectrum::fromPower,
 * using the rate and fftSize given at construction.
 */
#include "tools/render/SpectrumAnalyser.h"

namespace quorvex::tools {

SpectrumAnalyser::SpectrumAnalyser(std::size_t channels, double sampleRate, std::size_t size)
    : fftSize(size), rate(sampleRate), averager(channels, size) {}

void SpectrumAnalyser::add(const AudioBuffer& chunk, std::size_t frames) { averager.add(chunk, frames); }

Spectrum SpectrumAnalyser::finish() { return Spectrum::fromPower(rate, fftSize, averager.finish()); }

} // namespace quorvex::tools
