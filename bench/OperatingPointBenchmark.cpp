// RefusalInit: the time a host's UI thread waits for init to refuse a
// circuit whose operating point no search finds: the table amplifier loop
// of tableloop with a loop gain of -0.999, which closes its error too
// slowly for tolerances of 1e-8 (as in the operating-point tests), beside
// a larger circuit that makes every Newton iteration cost what the
// searches' budget counts.
//
// range(0): 0 beside range(1) capacitor-coupled 12AX7 stages with
// micro-ohm plate wires (triodestage::coupledChain), the solver of the
// operating point range(2) (0 NewtonRaphson, 1 simplified Newton, 2
// NewtonRaphson with FixedPointSteps) at MaxIterations 1000; 1 beside a
// ladder of range(1) 1 kΩ sections, simplified Newton at MaxIterations 5.
// "built" counts 1 where the circuit was not refused.

#include <benchmark/benchmark.h>

#include <string>

#include "bench/DriverInit.h"
#include "tests/engine/circuit/TableLoop.h"
#include "tests/engine/circuit/TriodeStage.h"

namespace {

std::string operatingPointSolver(int64_t kind, int iterations) {
    const std::string limits = "RelativeTollerance=\"1e-8\" AbsoluteTollerance=\"1e-8\" MaxIterations=\"" +
                               std::to_string(iterations) + "\"";
    if (kind == 1) return "<Solver Type=\"SimplifiedNewton\"><Properties " + limits + "/></Solver>";
    return "<Solver Type=\"NewtonRaphson\"><Properties " + limits +
           (kind == 2 ? " FixedPointSteps=\"" + std::to_string(iterations) + "\"" : std::string()) + "/></Solver>";
}

std::string refusedDescription(const benchmark::State& state) {
    const std::string perSample = triodestage::newtonSolver("1e-6", "1e-6", 20, false);
    if (state.range(0) == 0) {
        std::string xml = triodestage::coupledChain(
            static_cast<int>(state.range(1)),
            triodestage::analysis(perSample, operatingPointSolver(state.range(2), 1000)), "1e-6");
        xml.insert(xml.find("<Analysis"), tableloop::loop(tableloop::closesSlowly));
        return xml;
    }
    return tableloop::description(tableloop::closesSlowly, state.range(1),
                                  triodestage::analysis(perSample, operatingPointSolver(1, 5)));
}

void RefusalInit(benchmark::State& state) {
    const std::string description = refusedDescription(state);
    benchsupport::timeDriverInit(state, description);
}

} // namespace

BENCHMARK(RefusalInit)
    ->Args({0, 120, 0})
    ->Args({0, 120, 1})
    ->Args({0, 120, 2})
    ->Args({1, 600, 0})
    ->Args({1, 2000, 0})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
