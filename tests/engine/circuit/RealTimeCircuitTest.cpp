// Circuits in steady state, run the way the driver runs them (a block into
// their own outputs, a run-time property change between blocks): no block
// allocates, frees, throws or waits.

#include <gtest/gtest.h>

#include <cmath>

#include "engine/circuit/Pentode.h"
#include "engine/core/Context.h"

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

// A pentode whose anode current overflows (an exponent Ex of 400 raises E1
// of about 10 beyond any double) cannot be evaluated once its screen
// conducts. Every such sample is dropped, the outputs keep their last finite
// values, and the failure costs the audio thread no string and no exception.
TEST(RealTimeCircuit, PentodeThatCannotBeEvaluatedDropsItsSamplesInRealTime) {
    const std::string body =
        systemInputs(1) + element("VoltageInputSource", "VIN", {"in", "GND"}, "InputNumber=\"0\"") +
        element("Resistor", "RG", {"in", "g"}, "Resistance=\"1000\"") +
        element("Battery", "VS", {"sup", "GND"}, "Voltage=\"300\"") +
        element("Resistor", "RP", {"sup", "p"}, "Resistance=\"5000\"") +
        element("Resistor", "RS", {"sup", "s"}, "Resistance=\"1000\"") +
        element("Resistor", "RK", {"k", "GND"}, "Resistance=\"470\"") +
        element("Pentode", "V1", {"p", "s", "g", "k"}, "Type=\"JJEL34\" Ex=\"400\"") + outputs({"p"}) +
        "<Analysis Type=\"AC\"><InitialCondition Type=\"Zero\"/><Solver Type=\"NewtonRaphson\"><Properties "
        "RelativeTollerance=\"1e-6\" AbsoluteTollerance=\"1e-6\" MaxIterations=\"20\"/></Solver></Analysis>";
    auto circuit = ready(readCircuit(systemXml(circuitGraph("Stage", body), systemOutputs("Stage", {"p"}))), 64);
    auto* pentode = dynamic_cast<qel::Pentode*>(circuit->getContext()->getElement("V1"));
    ASSERT_NE(pentode, nullptr);

    std::vector<float> signal(64, -1.0f);
    const std::vector<const float*> inputs{signal.data()};
    circuit->process(inputs, 64);
    for (int k = 0; k < 4; ++k) EXPECT_TRUE(runsInRealTime([&] { circuit->process(inputs, 64); })) << "block " << k;
    EXPECT_NE(pentode->lastFailure().find("is not a valid number"), std::string::npos) << pentode->lastFailure();
    for (int i = 0; i < 64; ++i) EXPECT_TRUE(std::isfinite(circuit->getResult(0)[i])) << i;
}

} // namespace
