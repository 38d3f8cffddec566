#pragma once

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/Driver.h"

namespace benchsupport {

// Runs a one-input system description through the driver in blocks of
// `block` samples of a 1 kHz sine of `amplitude` volts, for as long as the
// benchmark asks, and reports microseconds per sample ("us_per_sample").
// Returns the samples run.
inline int64_t runSineThroughDriver(benchmark::State& state, const std::string& description, float rate,
                                    int64_t block = 480, double amplitude = 0.5) {
    auto driver = qel::Driver::create();
    std::istringstream stream(description);
    driver->init(stream);
    driver->setMaxBlockSize(block);
    driver->setSamplingRate(rate);

    std::vector<float> input(static_cast<size_t>(rate));
    for (size_t n = 0; n < input.size(); ++n)
        input[n] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * 1000.0 * n / rate));
    std::vector<const float*> inputs(1);
    size_t position = 0;
    int64_t samples = 0;
    for (auto _ : state) {
        inputs[0] = input.data() + position;
        driver->process(inputs, block);
        benchmark::DoNotOptimize((*driver->getOutputs())[0]);
        position = position + 2 * block > input.size() ? 0 : position + block;
        samples += block;
    }
    state.counters["us_per_sample"] = benchmark::Counter(static_cast<double>(samples) * 1e-6,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(samples);
    return samples;
}

} // namespace benchsupport
