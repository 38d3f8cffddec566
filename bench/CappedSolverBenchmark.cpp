// CappedSolverOnChain: what a per-sample solver costs when a designer caps
// MaxIterations to bound the real-time cost, so that nearly every sample
// uses them all up and is checked. A chain of capacitor-coupled 12AX7
// stages (triodestage::coupledChain) from its operating point, driven by a
// 2 V 1 kHz sine at 48 kHz in blocks of 64 samples: seconds of processing
// per second of audio ("s_per_audio_s"). Part of bench_circuit, whose main is in
// CircuitBenchmark.cpp. Self-contained, so that the same file builds
// against an older tree for a comparison.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/Driver.h"
#include "tests/engine/circuit/TriodeStage.h"

namespace {

// kind: 0 NewtonRaphson, 1 SimplifiedNewton, 2 SuccessiveApproximations;
// tolerances of a millionth.
std::string cappedSolver(int64_t kind, int64_t iterations) {
    static const char* const types[] = {"NewtonRaphson", "SimplifiedNewton", "SuccessiveApproximations"};
    std::string xml = std::string("<Solver Type=\"") + types[kind] +
                      "\"><Properties RelativeTollerance=\"1e-6\" AbsoluteTollerance=\"1e-6\" MaxIterations=\"" +
                      std::to_string(iterations) + "\"";
    if (kind == 2)
        xml += " InitialRelaxation=\"0.5\" MinRelaxation=\"0.05\" MaxRelaxation=\"1\" Growth=\"1.2\" "
               "Reduction=\"0.5\"";
    return xml + "/></Solver>";
}

// range(0) stages, range(1) the solver's kind, range(2) its MaxIterations.
void CappedSolverOnChain(benchmark::State& state) {
    constexpr int64_t block = 64;
    constexpr double rate = 48000.0;
    const std::string description = triodestage::coupledChain(
        static_cast<int>(state.range(0)), triodestage::analysis(cappedSolver(state.range(1), state.range(2))));
    auto driver = qel::Driver::create();
    std::istringstream stream(description);
    driver->init(stream);
    driver->setMaxBlockSize(block);
    driver->setSamplingRate(static_cast<float>(rate));

    // Eighty periods, sixty blocks: the sine runs on seamlessly.
    std::vector<float> input(static_cast<size_t>(rate / 1000.0 * 80.0));
    for (size_t n = 0; n < input.size(); ++n)
        input[n] = static_cast<float>(2.0 * std::sin(2.0 * std::numbers::pi * 1000.0 * static_cast<double>(n) / rate));
    std::vector<const float*> inputs(1);
    size_t position = 0;
    int64_t samples = 0;
    for (auto _ : state) {
        inputs[0] = input.data() + position;
        driver->process(inputs, block);
        benchmark::DoNotOptimize((*driver->getOutputs())[0]);
        position = position + block >= input.size() ? 0 : position + block;
        samples += block;
    }
    state.counters["s_per_audio_s"] = benchmark::Counter(static_cast<double>(samples) / rate,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(samples);
}

} // namespace

// Three stages under Newton at 2 and 3 iterations and simplified Newton
// at 5; ten stages under Newton at 2.
BENCHMARK(CappedSolverOnChain)
    ->ArgNames({"stages", "solver", "iterations"})
    ->Args({3, 0, 2})
    ->Args({3, 0, 3})
    ->Args({3, 1, 5})
    ->Args({10, 0, 2})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
