#pragma once

// Reproducible white noise for the benchmarks: n samples uniform in
// [-peak, peak) from a seeded generator.

#include <cstddef>
#include <random>
#include <vector>

inline std::vector<float> uniformNoise(size_t n, unsigned seed, float peak = 1.0f) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> uniform(-peak, peak);
    std::vector<float> x(n);
    for (float& v : x) v = uniform(generator);
    return x;
}
