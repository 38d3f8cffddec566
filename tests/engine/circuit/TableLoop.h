#pragma once

// The table amplifier loop beside a ladder, whose operating point no search
// finds: the operating-point tests' refusals and budgets, and the
// benchmark of how long a refusal takes.
//
// A table amplifier AMP of gain -4 (table "4|2|0|-2|-4" over -1 V to 1 V)
// from node a to node b, fed back through a 1 kΩ divider (R1 from the 1 V
// battery VL at node s, R2 from b) into a: its output holds b at a value no
// Jacobian follows, so every solver iterates the loop's gain of -2, which
// only runs away, also under stepping (a shunt of the divider's
// conductance brings it to -1, and none below it holds it). With the table
// "1.998|0.999|0|-0.999|-1.998" the loop's gain is -0.999: the searches'
// solves close its error to about a ten-millionth, short of 1e-8, and a
// thousand times looser is met. Beside it, a ladder of 1 kΩ sections
// (RS from the node before, RG to ground) hangs from s: with enough of
// them every Newton iteration costs what the budgets count, the cube of
// the unknowns.

#include <cstdint>
#include <string>

#include "tests/engine/circuit/CircuitTestSupport.h"

namespace tableloop {

constexpr const char* runsAway = "4|2|0|-2|-4";
constexpr const char* closesSlowly = "1.998|0.999|0|-0.999|-1.998";

// The loop's elements, its amplifier of the given component type (the
// built-in one, or a test's that counts what it is asked).
inline std::string loop(const std::string& table, const std::string& amplifierType = "LookupTableAmp") {
    using circuittest::element;
    return element("Battery", "VL", {"s", "GND"}, "Voltage=\"1\"") +
           element("Resistor", "R1", {"s", "a"}, "Resistance=\"1000\"") +
           element("Resistor", "R2", {"b", "a"}, "Resistance=\"1000\"") +
           element(amplifierType, "AMP", {"a", "b"},
                   "VinMin=\"-1\" VinMax=\"1\" DeltaV=\"0.5\" Vout=\"" + table + "\" Iin=\"0|0|0|0|0\"");
}

// `sections` sections hanging from the loop's battery node s, nodes l0, l1, ...
inline std::string ladder(int64_t sections) {
    using circuittest::element;
    std::string xml;
    for (int64_t i = 0; i < sections; ++i) {
        const std::string node = "l" + std::to_string(i);
        xml += element("Resistor", "RS" + std::to_string(i), {i == 0 ? "s" : "l" + std::to_string(i - 1), node},
                       "Resistance=\"1000\"") +
               element("Resistor", "RG" + std::to_string(i), {node, "GND"}, "Resistance=\"1000\"");
    }
    return xml;
}

// The graph Loop: an input source VIN (at node in, tied to nothing else),
// the loop and `sections` of ladder, its output b, and the analysis.
inline std::string description(const std::string& table, int64_t sections, const std::string& analysisXml,
                               const std::string& amplifierType = "LookupTableAmp") {
    using circuittest::element;
    return circuittest::systemXml(circuittest::circuitGraph(
        "Loop", circuittest::systemInputs(1) + element("VoltageInputSource", "VIN", {"in", "GND"}, "InputNumber=\"0\"") +
                    loop(table, amplifierType) + ladder(sections) + circuittest::outputs({"b"}) + analysisXml));
}

} // namespace tableloop
