#pragma once

// A JJEL34 pentode stage that the pentode tests and the circuit benchmark
// run: 300 V supply, 5 kΩ plate resistor, 1 kΩ screen resistor, 470 Ω
// cathode resistor (not bypassed), 470 kΩ grid leak behind a 100 nF input
// capacitor. Circuit outputs: "p", "s", "k", "g".

#include <string>

#include "tests/engine/circuit/CircuitTestSupport.h"

namespace pentodestage {

// The operating point by Newton, then the given per-sample solver.
inline std::string analysis(const std::string& solverXml) {
    return "<Analysis Type=\"AC\"><InitialCondition Type=\"OperatingPoint\">"
           "<Solver Type=\"NewtonRaphson\"><Properties RelativeTollerance=\"1e-6\" AbsoluteTollerance=\"1e-4\" "
           "MaxIterations=\"200\"/></Solver></InitialCondition>" +
           solverXml + "</Analysis>";
}

inline std::string newtonSolver() {
    return "<Solver Type=\"NewtonRaphson\"><Properties RelativeTollerance=\"1e-5\" AbsoluteTollerance=\"1e-2\" "
           "MaxIterations=\"40\"/></Solver>";
}

// The stage's elements after its input source (node "in").
inline std::string elements() {
    using circuittest::element;
    return element("Capacitor", "CIN", {"in", "g"}, "Capacitance=\"100e-9\"") +
           element("Resistor", "RG", {"g", "GND"}, "Resistance=\"470e3\"") +
           element("Battery", "VS", {"sup", "GND"}, "Voltage=\"300\"") +
           element("Resistor", "RP", {"sup", "p"}, "Resistance=\"5000\"") +
           element("Resistor", "RS", {"sup", "s"}, "Resistance=\"1000\"") +
           element("Resistor", "RK", {"k", "GND"}, "Resistance=\"470\"") +
           element("Pentode", "V1", {"p", "s", "g", "k"}, "Type=\"JJEL34\"");
}

// The stage alone at the host rate, its input from system input 0; system
// outputs "p", "s", "k", "g".
inline std::string description(const std::string& solverXml = newtonSolver()) {
    const std::string body = circuittest::systemInputs(1) +
                             circuittest::element("VoltageInputSource", "VIN", {"in", "GND"}, "InputNumber=\"0\"") +
                             elements() + circuittest::outputs({"p", "s", "k", "g"}) + analysis(solverXml);
    return circuittest::systemXml(circuittest::circuitGraph("Stage", body),
                                  circuittest::systemOutputs("Stage", {"p", "s", "k", "g"}));
}

} // namespace pentodestage
