// The 12AX7 common-cathode stage run through the driver (part of
// bench_circuit, whose main is in CircuitBenchmark.cpp), in blocks of 480
// host samples of a 1 kHz sine at 0.5 V: microseconds per sample at the
// stage's own rate ("us_per_sample") and the real-time factor at that rate
// ("realtime": seconds of audio per second of processing), with the tube's
// tables and with its closed formulas.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench/DriverSineRun.h"
#include "tests/engine/circuit/TriodeStage.h"

namespace {

void TriodeStage(benchmark::State& state) {
    const float rate = static_cast<float>(state.range(0));
    const bool tables = state.range(1) != 0;
    const int64_t samples = benchsupport::runSineThroughDriver(state, triodestage::description(tables), rate);
    const double seconds = static_cast<double>(samples) / rate;
    state.counters["realtime"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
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
