// The three nonlinear solvers on the 12AX7 stage (with its output network)
// and on the JJEL34 pentode stage, run through the driver in blocks of 480
// samples of a 1 kHz sine at 0.5 V (part of bench_circuit, whose main is in
// CircuitBenchmark.cpp): microseconds per sample ("us_per_sample").

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/Driver.h"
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
    constexpr float rate = 48000.0f;
    constexpr int64_t block = 480;
    auto driver = qel::Driver::create();
    std::istringstream description(pentode ? pentodestage::description(solver)
                                           : solverstages::triodeStage(solver, false));
    driver->init(description);
    driver->setMaxBlockSize(block);
    driver->setSamplingRate(rate);

    std::vector<float> input(static_cast<size_t>(rate));
    for (size_t n = 0; n < input.size(); ++n)
        input[n] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 1000.0 * n / rate));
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
}

} // namespace

// stage: 0 the 12AX7 stage, 1 the JJEL34 stage; solver: 0 NewtonRaphson,
// 1 SimplifiedNewton, 2 SuccessiveApproximations.
BENCHMARK(SolverOnStage)
    ->ArgNames({"stage", "solver"})
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
