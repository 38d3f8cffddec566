// The 12AX7 common-cathode stage run through the driver (part of
// bench_circuit, whose main is in CircuitBenchmark.cpp), in blocks of 480
// host samples of a 1 kHz sine at 0.5 V: microseconds per sample at the
// stage's own rate ("us_per_sample") and the real-time factor at that rate
// ("realtime": seconds of audio per second of processing), with the tube's
// tables and with its closed formulas.

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <sstream>
#include <vector>

#include "engine/core/Driver.h"
#include "tests/engine/circuit/TriodeStage.h"

namespace {

void TriodeStage(benchmark::State& state) {
    const float rate = static_cast<float>(state.range(0));
    const bool tables = state.range(1) != 0;
    constexpr int64_t block = 480;
    auto driver = qel::Driver::create();
    std::istringstream description(triodestage::description(tables));
    driver->init(description);
    driver->setMaxBlockSize(block);
    driver->setSamplingRate(rate);

    std::vector<float> input(static_cast<size_t>(rate));
    for (size_t n = 0; n < input.size(); ++n)
        input[n] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 1000.0 * n / rate));
    size_t position = 0;
    int64_t samples = 0;
    for (auto _ : state) {
        driver->process({input.data() + position}, block);
        benchmark::DoNotOptimize((*driver->getOutputs())[0]);
        position = position + 2 * block > input.size() ? 0 : position + block;
        samples += block;
    }
    const double seconds = static_cast<double>(samples) / rate;
    state.counters["realtime"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
    state.counters["us_per_sample"] = benchmark::Counter(static_cast<double>(samples) * 1e-6,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(samples);
}

} // namespace

BENCHMARK(TriodeStage)
    ->ArgNames({"rate", "tables"})
    ->Args({48000, 1})
    ->Args({48000, 0})
    ->Args({192000, 1})
    ->Args({192000, 0})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
