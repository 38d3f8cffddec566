// Circuits in steady state, run the way the driver runs them (a block into
// their own outputs, a run-time property change between blocks): no block
// allocates, frees, throws or waits.

#include <gtest/gtest.h>

#include <cmath>

#include "tests/engine/circuit/CircuitTestSupport.h"
#include "tests/support/RealTimeGuard.h"

namespace {

using namespace circuittest;

TEST(RealTimeCircuit, SteadyBlocksAndRunTimeChangesRunInRealTime) {
    const std::string potentiometer = systemXml(circuitGraph(
        "Pot", systemInputs(1) + element("VoltageInputSource", "V", {"top", "GND"}, "InputNumber=\"0\"") +
                   element("Potentiometer", "P", {"top", "wiper", "GND"}, "Resistance=\"10000\" Wiper=\"0.5\"") +
                   element("Capacitor", "C", {"wiper", "GND"}, "Capacitance=\"1e-8\"") + outputs({"wiper"}) +
                   transientFromOperatingPoint()));
    struct Case {
        const char* label;
        std::string description;
        const char* element; // changed between blocks; empty: nothing
        const char* property;
    } cases[] = {
        {"RC ladder", rcLadder(8, "1000", "100e-9"), "", ""},
        {"potentiometer turned", potentiometer, "P", "Wiper"},
        {"ladder resistor changed", rcLadder(4, "1000", "100e-9"), "R2", "Resistance"},
    };
    std::vector<float> signal(64);
    for (size_t i = 0; i < signal.size(); ++i) signal[i] = static_cast<float>(std::sin(0.1 * static_cast<double>(i)));
    const std::vector<const float*> inputs{signal.data()};

    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto circuit = ready(readCircuit(c.description), 64);
        circuit->process(inputs, 64);
        for (int k = 0; k < 8; ++k) {
            EXPECT_TRUE(runsInRealTime([&] {
                if (*c.element != '\0')
                    circuit->getContext()->getElement(c.element)->propertyChanged(c.property, 0.1f + 0.1f * float(k));
                circuit->process(inputs, 64);
            })) << "block " << k;
        }
        EXPECT_TRUE(std::isfinite(circuit->getResult(0)[63]));
    }
}

} // namespace
