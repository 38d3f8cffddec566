// CappedSolverOnChain: what a per-sample solver costs when a designer caps
// MaxIterations to bound the real-time cost, so that nearly every sample
// uses them all up and is checked. A chain of capacitor-coupled 12AX7
// stages (triodestage::coupledChain) from its operating point, driven by a
// 2 V 1 kHz sine at 48 kHz in blocks of 64 samples: seconds of processing
// per second of audio ("s_per_audio_s"). Part of bench_circuit, whose main is in
// CircuitBenchmark.cpp.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "bench/DriverSineRun.h"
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
    constexpr float rate = 48000.0f;
    const std::string description = triodestage::coupledChain(
        static_cast<int>(state.range(0)), triodestage::analysis(cappedSolver(state.range(1), state.range(2))));
    const int64_t samples = benchsupport::runSineThroughDriver(state, description, rate, 64, 2.0);
    state.counters["s_per_audio_s"] = benchmark::Counter(static_cast<double>(samples) / rate,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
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
