#pragma once

// The per-sample solvers the solver tests and the circuit benchmark compare,
// and the 12AX7 stage of the triode tests with its per-sample solver chosen.

#include <string>

#include "tests/engine/circuit/CircuitTestSupport.h"
#include "tests/engine/circuit/TriodeStage.h"

namespace solverstages {

// The 12AX7 stage of the triode tests with its per-sample solver replaced;
// the operating point is always found by Newton, so every solver starts from
// the same state. With plateOutput the output coupling network (100 nF into
// 1 MΩ) is left out and the plate is the "out" output.
inline std::string triodeStage(const std::string& solverXml, bool plateOutput) {
    using circuittest::element;
    const std::string analysis = triodestage::analysis();
    const std::string operatingPoint = analysis.substr(0, analysis.find("</InitialCondition>") + 19);
    std::string body = circuittest::systemInputs(1) +
                       element("VoltageInputSource", "VIN", {"in", "GND"}, "InputNumber=\"0\"") +
                       element("Capacitor", "CIN", {"in", "g"}, "Capacitance=\"100e-9\"") +
                       element("Resistor", "RG", {"g", "GND"}, "Resistance=\"1e6\"") +
                       element("Battery", "VS", {"sup", "GND"}, "Voltage=\"300\"") +
                       element("Resistor", "RP", {"sup", "p"}, "Resistance=\"100e3\"") +
                       element("Resistor", "RK", {"k", "GND"}, "Resistance=\"1500\"") +
                       element("Triode", "V1", {"p", "g", "k"}, "Type=\"12AX7\"");
    const char* out = plateOutput ? "p" : "out";
    if (!plateOutput)
        body += element("Capacitor", "COUT", {"p", "out"}, "Capacitance=\"100e-9\"") +
                element("Resistor", "RL", {"out", "GND"}, "Resistance=\"1e6\"");
    body += circuittest::outputs({out, "p", "k", "g"}) + operatingPoint + solverXml + "</Analysis>";
    std::string outputs;
    for (const char* node : {out, "p", "k", "g"})
        outputs += std::string("<Output Graph=\"Stage\" Node=\"") + node + "\"/>";
    return circuittest::systemXml(circuittest::circuitGraph("Stage", body), outputs);
}

// Tolerances above the single-precision noise of the stage (see TriodeStage.h).
inline const std::string newton =
    "<Solver Type=\"NewtonRaphson\"><Properties RelativeTollerance=\"1e-5\" AbsoluteTollerance=\"1e-2\" "
    "MaxIterations=\"40\"/></Solver>";
inline const std::string simplifiedNewton =
    "<Solver Type=\"SimplifiedNewton\"><Properties RelativeTollerance=\"1e-5\" AbsoluteTollerance=\"1e-2\" "
    "MaxIterations=\"40\"/></Solver>";
inline const std::string successiveApproximations =
    "<Solver Type=\"SuccessiveApproximations\"><Properties RelativeTollerance=\"1e-5\" AbsoluteTollerance=\"1e-2\" "
    "InitialRelaxation=\"0.5\" MinRelaxation=\"0.05\" MaxRelaxation=\"1\" Growth=\"1.2\" Reduction=\"0.5\" "
    "MaxIterations=\"100\"/></Solver>";

} // namespace solverstages
