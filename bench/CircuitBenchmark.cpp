// Runs an RC ladder circuit through the driver at 48 kHz in blocks of 512
// samples and reports the cost per sample ("us_per_sample") and the
// real-time factor ("realtime": seconds of audio per second of processing).
// The argument is the number of ladder nodes (one R and one C per node).
// WiredChainInit: the time a host's UI thread waits for init on a chain of
// 12AX7 common-cathode stages.

#include <benchmark/benchmark.h>

#include <cmath>
#include <sstream>
#include <vector>

#include "engine/core/Driver.h"
#include "bench/DriverInit.h"
#include "tests/engine/circuit/CircuitTestSupport.h"
#include "tests/engine/circuit/TriodeStage.h"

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

// Init of a chain of range(0) stages, NewtonRaphson with MaxIterations 1000
// per sample and from the operating point: built ("built" 1). With
// range(1) 1 the solver of the operating point runs fixed-point steps
// only, which leave the equations unmet; with range(1) 2 it is the
// simplified Newton solver at MaxIterations 20, whose secant steps stall
// short of the equations: in both Newton's method, with a budget of its
// own, finds what their search misses; with range(1) 3 it is successive
// approximations at MaxIterations 100; with range(1) 4 it is NewtonRaphson
// at MaxIterations 1, whose plain solve misses. range(2): 0 each plate
// lead a wire of a micro-ohm, 1 of an ohm, 2 no wire but the plates
// capacitor-coupled through attenuators (triodestage::coupledChain), 3 the
// same with a micro-ohm wire in each plate lead.
void WiredChainInit(benchmark::State& state) {
    const int stages = static_cast<int>(state.range(0));
    const std::string newton = triodestage::newtonSolver("1e-6", "1e-6", 1000, false);
    const std::string fixedPoint = "<Solver Type=\"NewtonRaphson\"><Properties RelativeTollerance=\"1e-6\" "
                                   "AbsoluteTollerance=\"1e-6\" MaxIterations=\"1000\" FixedPointSteps=\"1000\"/>"
                                   "</Solver>";
    const std::string simplified = "<Solver Type=\"SimplifiedNewton\"><Properties RelativeTollerance=\"1e-6\" "
                                   "AbsoluteTollerance=\"1e-6\" MaxIterations=\"20\"/></Solver>";
    const std::string successive = "<Solver Type=\"SuccessiveApproximations\"><Properties RelativeTollerance=\"1e-6\" "
                                   "AbsoluteTollerance=\"1e-6\" MaxIterations=\"100\" InitialRelaxation=\"0.5\" "
                                   "MinRelaxation=\"0.05\" MaxRelaxation=\"1\" Growth=\"1.2\" Reduction=\"0.5\"/>"
                                   "</Solver>";
    const std::string dcSolvers[] = {newton, fixedPoint, simplified, successive,
                                     triodestage::newtonSolver("1e-6", "1e-6", 1, false)};
    const std::string analysisXml = triodestage::analysis(newton, dcSolvers[state.range(1)]);
    const std::string description =
        state.range(2) >= 2
            ? triodestage::coupledChain(stages, analysisXml, state.range(2) == 3 ? "1e-6" : "")
            : triodestage::wiredChain(stages, analysisXml, state.range(2) == 1 ? "1" : "1e-6");
    benchsupport::timeDriverInit(state, description);
}

} // namespace

BENCHMARK(WiredChainInit)
    ->Args({20, 0, 0})
    ->Args({40, 0, 0})
    ->Args({20, 1, 0})
    ->Args({40, 1, 0})
    ->Args({20, 2, 0})
    ->Args({40, 2, 0})
    ->Args({18, 2, 1})
    ->Args({40, 2, 1})
    ->Args({18, 0, 1})
    ->Args({40, 0, 1})
    ->Args({80, 2, 2})
    ->Args({80, 0, 2})
    ->Args({120, 0, 3})
    ->Args({120, 2, 3})
    ->Args({120, 3, 3})
    ->Args({140, 4, 3})
    ->Args({140, 2, 3})
    ->Args({140, 1, 3})
    ->Args({160, 4, 3})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(RCLadder48k)->Arg(2)->Arg(8)->Arg(32)->Unit(benchmark::kMicrosecond)->UseRealTime();

BENCHMARK_MAIN();
