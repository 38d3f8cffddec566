#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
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

} // namespace multiratetest
