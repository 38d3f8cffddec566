// RefusalInit: the time a host's UI thread waits for init to refuse a
// circuit whose operating point no search finds: a table amplifier fed
// back through a 1 kΩ divider with a loop gain of -0.999, which closes its
// error too slowly for tolerances of 1e-8 (as in the operating-point
// tests), beside a larger circuit that makes every Newton iteration cost
// what the searches' budget counts.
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
#include "tests/engine/circuit/CircuitTestSupport.h"
#include "tests/engine/circuit/TriodeStage.h"

namespace {

using circuittest::element;

std::string operatingPointSolver(int64_t kind, int iterations) {
    const std::string limits = "RelativeTollerance=\"1e-8\" AbsoluteTollerance=\"1e-8\" MaxIterations=\"" +
                               std::to_string(iterations) + "\"";
    if (kind == 1) return "<Solver Type=\"SimplifiedNewton\"><Properties " + limits + "/></Solver>";
    return "<Solver Type=\"NewtonRaphson\"><Properties " + limits +
           (kind == 2 ? " FixedPointSteps=\"" + std::to_string(iterations) + "\"" : std::string()) + "/></Solver>";
}

std::string slowLoop() {
    return element("Battery", "VL", {"ls", "GND"}, "Voltage=\"1\"") +
           element("Resistor", "RL1", {"ls", "la"}, "Resistance=\"1000\"") +
           element("Resistor", "RL2", {"lb", "la"}, "Resistance=\"1000\"") +
           element("LookupTableAmp", "AMP", {"la", "lb"},
                   "VinMin=\"-1\" VinMax=\"1\" DeltaV=\"0.5\" Vout=\"1.998|0.999|0|-0.999|-1.998\" "
                   "Iin=\"0|0|0|0|0\"");
}

std::string ladder(int64_t sections) {
    std::string xml = element("Battery", "VS", {"s", "GND"}, "Voltage=\"1\"");
    for (int64_t i = 0; i < sections; ++i) {
        const std::string node = "l" + std::to_string(i);
        xml += element("Resistor", "RS" + std::to_string(i), {i == 0 ? "s" : "l" + std::to_string(i - 1), node},
                       "Resistance=\"1000\"") +
               element("Resistor", "RG" + std::to_string(i), {node, "GND"}, "Resistance=\"1000\"");
    }
    return xml;
}

std::string refusedDescription(const benchmark::State& state) {
    const std::string perSample = triodestage::newtonSolver("1e-6", "1e-6", 20, false);
    if (state.range(0) == 0) {
        std::string xml = triodestage::coupledChain(
            static_cast<int>(state.range(1)),
            triodestage::analysis(perSample, operatingPointSolver(state.range(2), 1000)), "1e-6");
        xml.insert(xml.find("<Analysis"), slowLoop());
        return xml;
    }
    return circuittest::systemXml(circuittest::circuitGraph(
        "Loop", circuittest::systemInputs(1) +
                    element("VoltageInputSource", "VIN", {"in", "GND"}, "InputNumber=\"0\"") + slowLoop() +
                    ladder(state.range(1)) + circuittest::outputs({"lb"}) +
                    triodestage::analysis(perSample, operatingPointSolver(1, 5))));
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
