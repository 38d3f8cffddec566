// Runs an RC ladder circuit through the driver at 48 kHz in blocks of 512
// samples and reports the cost per sample ("us_per_sample") and the
// real-time factor ("realtime": seconds of audio per second of processing).
// The argument is the number of ladder nodes (one R and one C per node).

#include <benchmark/benchmark.h>

#include <cmath>
#include <sstream>
#include <vector>

#include "engine/core/Driver.h"
#include "tests/engine/circuit/CircuitTestSupport.h"

namespace {

constexpr double SampleRate = 48000.0;
constexpr int64_t BlockSize = 512;

void RCLadder48k(benchmark::State& state) {
    const int nodes = static_cast<int>(state.range(0));
    auto driver = qel::Driver::create();
    std::istringstream description(circuittest::rcLadder(nodes, "1000", "100e-9"));
    driver->init(description);
    driver->setMaxBlockSize(BlockSize);
    driver->setSamplingRate(static_cast<float>(SampleRate));

    std::vector<float> input(BlockSize);
    for (int64_t k = 0; k < BlockSize; ++k)
        input[static_cast<size_t>(k)] = static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * static_cast<double>(k) / SampleRate));
    const std::vector<const float*> inputs{input.data()};

    int64_t blocks = 0;
    for (auto _ : state) {
        driver->process(inputs, BlockSize);
        benchmark::DoNotOptimize((*driver->getOutputs())[0]);
        ++blocks;
    }
    const double samples = static_cast<double>(blocks * BlockSize);
    state.counters["realtime"] = benchmark::Counter(samples / SampleRate, benchmark::Counter::kIsRate);
    state.counters["us_per_sample"] =
        benchmark::Counter(samples * 1e-6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(blocks * BlockSize);
}

} // namespace

BENCHMARK(RCLadder48k)->Arg(2)->Arg(8)->Arg(32)->Unit(benchmark::kMicrosecond)->UseRealTime();

BENCHMARK_MAIN();
