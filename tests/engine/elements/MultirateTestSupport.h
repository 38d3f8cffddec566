#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "engine/core/DSPContext.h"
#include "engine/core/Types.h"
#include "tests/engine/ExceptionTestSupport.h"

// Independent references and small helpers for the FIR and multirate element tests.
namespace multiratetest {

using enginetest::throwsExactly;

// y[t] = Σ b[k]·x[t − k], samples before the stream being 0.
inline std::vector<double> directFir(const std::vector<float>& b, const std::vector<float>& x) {
    std::vector<double> y(x.size(), 0.0);
    for (size_t t = 0; t < x.size(); ++t)
        for (size_t k = 0; k < b.size() && k <= t; ++k) y[t] += static_cast<double>(b[k]) * x[t - k];
    return y;
}

// The convolution of b with x stuffed with factor − 1 zeros after every sample.
inline std::vector<double> stuffedFir(const std::vector<float>& b, const std::vector<float>& x, size_t factor) {
    std::vector<float> stuffed(x.size() * factor, 0.0f);
    for (size_t i = 0; i < x.size(); ++i) stuffed[i * factor] = x[i];
    return directFir(b, stuffed);
}

inline std::vector<float> noise(size_t n, unsigned seed) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> x(n);
    for (float& v : x) v = uniform(generator);
    return x;
}

// Runs x through element.process(in, out, n) in blocks of the given sizes
// (repeated until the input ends) and returns the whole output stream; a block
// of n inputs gives n * outputsPerInput outputs. Outputs start as NaN, so a
// sample the element fails to write shows.
template <typename Element>
std::vector<float> runBlocks(Element& element, const std::vector<float>& x, const std::vector<size_t>& blocks,
                             size_t outputsPerInput = 1) {
    std::vector<float> y;
    size_t at = 0;
    for (size_t i = 0; at < x.size(); ++i) {
        const size_t n = std::min(blocks[i % blocks.size()], x.size() - at);
        std::vector<float> out(n * outputsPerInput, std::nanf(""));
        element.process(x.data() + at, out.data(), n);
        y.insert(y.end(), out.begin(), out.end());
        at += n;
    }
    return y;
}

// A new element initialised with properties and a fresh context; the test owns both.
template <typename T>
std::unique_ptr<T> makeElement(const qel::PropertyMap& properties, std::shared_ptr<qel::DSPContext>& context,
                               const std::string& name = "e") {
    if (!context) context = std::make_shared<qel::DSPContext>();
    auto element = std::make_unique<T>();
    element->init(name, properties, context);
    return element;
}

inline std::shared_ptr<std::vector<float>> values(std::vector<float> v) {
    return std::make_shared<std::vector<float>>(std::move(v));
}

inline std::string joined(const std::vector<float>& v) {
    std::string text;
    for (float value : v) {
        if (!text.empty()) text += "|";
        text += std::to_string(value);
    }
    return text;
}

// The FIR element's rounding, worked sample by sample: four partial sums,
// lane l taking c[4j + l] · x[t − 4j − l] over the groups j in order, then
// (s0 + s2) + (s1 + s3). Samples before the stream are 0.
inline float fourLaneSample(const std::vector<float>& c, const std::vector<float>& x, size_t t) {
    float s[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const size_t groups = (c.size() + 3) / 4;
    for (size_t j = 0; j < groups; ++j)
        for (size_t l = 0; l < 4; ++l) {
            const size_t m = 4 * j + l;
            const float tap = m < c.size() ? c[m] : 0.0f;
            const float sample = m <= t ? x[t - m] : 0.0f;
            s[l] = s[l] + tap * sample;
        }
    return (s[0] + s[2]) + (s[1] + s[3]);
}

inline std::vector<float> fourLaneFir(const std::vector<float>& c, const std::vector<float>& x) {
    std::vector<float> y(x.size());
    for (size_t t = 0; t < x.size(); ++t) y[t] = fourLaneSample(c, x, t);
    return y;
}

// The polyphase upsampler's rounding: phase p of output m·F + p sums
// c[p + qF] · x[m − q] in four lanes over its groups (q = 4g + l), the taps
// beyond the count being 0, then (s0 + s2) + (s1 + s3).
inline std::vector<float> fourLaneUpsampled(const std::vector<float>& c, const std::vector<float>& x, size_t factor) {
    const size_t rounded = (c.size() + factor - 1) / factor * factor;
    const size_t phaseGroups = (rounded / factor + 3) / 4;
    std::vector<float> y(x.size() * factor);
    for (size_t m = 0; m < x.size(); ++m)
        for (size_t p = 0; p < factor; ++p) {
            float s[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            for (size_t q = 0; q < 4 * phaseGroups; ++q) {
                const size_t index = p + q * factor;
                const float tap = index < c.size() ? c[index] : 0.0f;
                const float sample = q <= m ? x[m - q] : 0.0f;
                s[q % 4] = s[q % 4] + tap * sample;
            }
            y[m * factor + p] = (s[0] + s[2]) + (s[1] + s[3]);
        }
    return y;
}

// The textbook design in double precision, with the exact Bessel function.
inline std::vector<double> referenceTaps(int tapCount, double cutoff, double attenuation, double gain) {
    double beta = 0.0;
    if (attenuation > 50.0)
        beta = 0.1102 * (attenuation - 8.7);
    else if (attenuation >= 21.0)
        beta = 0.5842 * std::pow(attenuation - 21.0, 0.4) + 0.07886 * (attenuation - 21.0);
    const int centre = (tapCount - 1) / 2;
    std::vector<double> taps(static_cast<size_t>(tapCount));
    for (int k = 0; k <= centre; ++k) {
        const int h = centre - k;
        constexpr double pi = std::numbers::pi;
        const double s = h == 0 ? 2.0 * cutoff : std::sin(2.0 * pi * cutoff * h) / (pi * h);
        const double x = 2.0 * h / (tapCount - 1);
        const double w = std::cyl_bessel_i(0.0, beta * std::sqrt(1.0 - x * x)) / std::cyl_bessel_i(0.0, beta);
        taps[static_cast<size_t>(k)] = taps[static_cast<size_t>(tapCount - 1 - k)] = s * w;
    }
    const double sum = std::accumulate(taps.begin(), taps.end(), 0.0);
    for (double& tap : taps) tap = tap / sum * gain;
    return taps;
}

} // namespace multiratetest
