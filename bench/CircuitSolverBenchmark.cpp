// The three nonlinear solvers on the 12AX7 stage (with its output network)
// and on the JJEL34 pentode stage, run through the driver in blocks of 480
// samples of a 1 kHz sine at 0.5 V (part of bench_circuit, whose main is in
// CircuitBenchmark.cpp): microseconds per sample ("us_per_sample").

#include <benchmark/benchmark.h>

#include <string>

#include "bench/DriverSineRun.h"
#include "tests/engine/circuit/PentodeStage.h"
#include "tests/engine/circuit/SolverStages.h"

namespace {

const std::string& solverXml(int64_t kind) {
    switch (kind) {
        case 0: return solverstages::newton;
        case 1: return solverstages::simplifiedNewton;
        default: return solverstages::successiveApproximations;
    }
}

void SolverOnStage(benchmark::State& state) {
    const bool pentode = state.range(0) != 0;
    const std::string& solver = solverXml(state.range(1));
    benchsupport::runSineThroughDriver(
        state, pentode ? pentodestage::description(solver) : solverstages::triodeStage(solver, false), 48000.0f);
}

} // namespace

// stage: 0 the 12AX7 stage, 1 the JJEL34 stage; solver: 0 NewtonRaphson,
// 1 SimplifiedNewton, 2 SuccessiveApproximations.
BENCHMARK(SolverOnStage)
    ->ArgNames({"stage", "solver"})
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
