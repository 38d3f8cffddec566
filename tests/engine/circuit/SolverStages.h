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
    const std::string analysis = triodestage::analysis();
    const std::string operatingPoint = analysis.substr(0, analysis.find("</InitialCondition>") + 19);
    const circuittest::Nodes nodes = {plateOutput ? "p" : "out", "p", "k", "g"};
    const std::string body = circuittest::systemInputs(1) + triodestage::elements(true, !plateOutput) +
                             circuittest::outputs(nodes) + operatingPoint + solverXml + "</Analysis>";
    return circuittest::systemXml(circuittest::circuitGraph("Stage", body), circuittest::systemOutputs("Stage", nodes));
}

// Loose tolerances, as a user after speed would set them.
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

// Tight tolerances: a millionth, far above the rounding noise of the
// double-precision system.
inline const std::string tightNewton =
    "<Solver Type=\"NewtonRaphson\"><Properties RelativeTollerance=\"1e-6\" AbsoluteTollerance=\"1e-6\" "
    "MaxIterations=\"40\"/></Solver>";
inline const std::string tightSimplifiedNewton =
    "<Solver Type=\"SimplifiedNewton\"><Properties RelativeTollerance=\"1e-6\" AbsoluteTollerance=\"1e-6\" "
    "MaxIterations=\"40\"/></Solver>";
inline const std::string tightSuccessiveApproximations =
    "<Solver Type=\"SuccessiveApproximations\"><Properties RelativeTollerance=\"1e-6\" AbsoluteTollerance=\"1e-6\" "
    "InitialRelaxation=\"0.5\" MinRelaxation=\"0.05\" MaxRelaxation=\"1\" Growth=\"1.2\" Reduction=\"0.5\" "
    "MaxIterations=\"200\"/></Solver>";

} // namespace solverstages
