#pragma once

// The 12AX7 common-cathode stage that the triode tests and the circuit
// benchmark run: 300 V supply, 100 kΩ plate resistor, 1.5 kΩ cathode
// resistor (not bypassed), 1 MΩ grid leak, 22 nF coupling capacitor in,
// 100 nF out into a 1 MΩ load. Circuit outputs: "out" (after the output capacitor),
// "p", "k", "g".

#include <string>

#include "tests/engine/circuit/CircuitTestSupport.h"

namespace triodestage {

constexpr double supply = 300.0;
constexpr double plateResistor = 100e3;
constexpr double cathodeResistor = 1.5e3;
constexpr double gridLeak = 1e6;
constexpr double inputCoupling = 22e-9;
constexpr double outputCoupling = 100e-9;
constexpr double load = 1e6;

// Newton every sample, from the DC operating point found by Newton, with
// tight tolerances: the system is solved in double precision, so a millionth
// is well above its rounding noise. The per-sample solver starts from the
// two-point prediction ("Accelerate"), which saves about a third of the
// iterations.
inline std::string newtonSolver(const std::string& relative, const std::string& absolute, int maxIterations,
                                bool accelerate) {
    return "<Solver Type=\"NewtonRaphson\"><Properties RelativeTollerance=\"" + relative +
           "\" AbsoluteTollerance=\"" + absolute + "\" MaxIterations=\"" + std::to_string(maxIterations) + "\"" +
           (accelerate ? " Accelerate=\"true\"" : "") + "/></Solver>";
}

inline std::string analysis(const std::string& solver = newtonSolver("1e-6", "1e-6", 20, true),
                            const std::string& dcSolver = newtonSolver("1e-6", "1e-6", 200, false)) {
    return "<Analysis Type=\"AC\"><InitialCondition Type=\"OperatingPoint\">" + dcSolver + "</InitialCondition>" +
           solver + "</Analysis>";
}

// The stage's elements from the input source to the tube; with
// outputNetwork also the output capacitor into the load.
inline std::string elements(bool tables, bool outputNetwork) {
    using circuittest::element;
    std::string xml = element("VoltageInputSource", "VIN", {"in", "GND"}, "InputNumber=\"0\"") +
                      element("Capacitor", "CIN", {"in", "g"}, "Capacitance=\"22e-9\"") +
                      element("Resistor", "RG", {"g", "GND"}, "Resistance=\"1e6\"") +
                      element("Battery", "VS", {"sup", "GND"}, "Voltage=\"300\"") +
                      element("Resistor", "RP", {"sup", "p"}, "Resistance=\"100e3\"") +
                      element("Resistor", "RK", {"k", "GND"}, "Resistance=\"1500\"") +
                      element("Triode", "V1", {"p", "g", "k"},
                              std::string("Type=\"12AX7\"") + (tables ? "" : " DoNotInterpolate=\"true\""));
    if (outputNetwork)
        xml += element("Capacitor", "COUT", {"p", "out"}, "Capacitance=\"100e-9\"") +
               element("Resistor", "RL", {"out", "GND"}, "Resistance=\"1e6\"");
    return xml;
}

// The stage with a resistance (a wire) between the plate resistor's node p
// and the tube's plate a, and grid leak `leak`; the stage's other parts as
// above. Without the output network.
inline std::string wiredElements(const std::string& wire, const std::string& leak, const std::string& suffix = "",
                                 const std::string& input = "in") {
    using circuittest::element;
    const std::string g = "g" + suffix;
    const std::string p = "p" + suffix;
    const std::string a = "a" + suffix;
    const std::string k = "k" + suffix;
    return element("Capacitor", "CIN" + suffix, {input, g}, "Capacitance=\"22e-9\"") +
           element("Resistor", "RG" + suffix, {g, "GND"}, "Resistance=\"" + leak + "\"") +
           element("Resistor", "RP" + suffix, {"sup", p}, "Resistance=\"100e3\"") +
           element("Resistor", "RW" + suffix, {p, a}, "Resistance=\"" + wire + "\"") +
           element("Resistor", "RK" + suffix, {k, "GND"}, "Resistance=\"1500\"") +
           element("Triode", "V" + suffix, {a, g, k}, "Type=\"12AX7\" DoNotInterpolate=\"true\"");
}

// `count` such stages in a chain, each with a wire (of a micro-ohm unless
// given) in its plate lead, each grid fed from the plate before: the graph
// Stage, its output the last plate.
inline std::string wiredChain(int count, const std::string& analysisXml, const std::string& wire = "1e-6") {
    using circuittest::element;
    std::string xml = element("VoltageInputSource", "VIN", {"in", "GND"}, "InputNumber=\"0\"") +
                      element("Battery", "VS", {"sup", "GND"}, "Voltage=\"300\"");
    for (int i = 0; i < count; ++i)
        xml += wiredElements(wire, "1e6", std::to_string(i), i == 0 ? "in" : "p" + std::to_string(i - 1));
    const std::string last = "p" + std::to_string(count - 1);
    return circuittest::systemXml(
        circuittest::circuitGraph("Stage", circuittest::systemInputs(1) + xml + circuittest::outputs({last}) +
                                               analysisXml),
        circuittest::systemOutputs("Stage", {last}));
}

// `count` common-cathode stages (the stage above without its output
// network), each plate through 100 nF into a 90 kΩ / 10 kΩ attenuator
// whose middle feeds the next stage's input capacitor: the graph Stage,
// its output the last plate. With a wire, each tube's plate a is tied to
// the plate resistor's node p through that resistance. Its elements after
// the input source VIN (at node "in"):
inline std::string coupledChainElements(int count, const std::string& wire = "") {
    using circuittest::element;
    std::string xml = element("Battery", "VS", {"sup", "GND"}, "Voltage=\"300\"");
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        xml += element("Capacitor", "CIN" + n, {i == 0 ? "in" : "n" + std::to_string(i - 1), "g" + n},
                       "Capacitance=\"22e-9\"") +
               element("Resistor", "RG" + n, {"g" + n, "GND"}, "Resistance=\"1e6\"") +
               element("Resistor", "RP" + n, {"sup", "p" + n}, "Resistance=\"100e3\"") +
               element("Resistor", "RK" + n, {"k" + n, "GND"}, "Resistance=\"1500\"") +
               element("Triode", "V" + n, {(wire.empty() ? "p" : "a") + n, "g" + n, "k" + n},
                       "Type=\"12AX7\" DoNotInterpolate=\"true\"") +
               element("Capacitor", "COUT" + n, {"p" + n, "o" + n}, "Capacitance=\"100e-9\"") +
               element("Resistor", "RA" + n, {"o" + n, "n" + n}, "Resistance=\"90e3\"") +
               element("Resistor", "RB" + n, {"n" + n, "GND"}, "Resistance=\"10e3\"");
        if (!wire.empty()) xml += element("Resistor", "RW" + n, {"p" + n, "a" + n}, "Resistance=\"" + wire + "\"");
    }
    return xml;
}

inline std::string coupledChain(int count, const std::string& analysisXml, const std::string& wire = "") {
    const std::string xml =
        circuittest::element("VoltageInputSource", "VIN", {"in", "GND"}, "InputNumber=\"0\"") +
        coupledChainElements(count, wire);
    const std::string last = "p" + std::to_string(count - 1);
    return circuittest::systemXml(
        circuittest::circuitGraph("Stage", circuittest::systemInputs(1) + xml + circuittest::outputs({last}) +
                                               analysisXml),
        circuittest::systemOutputs("Stage", {last}));
}

// One circuit graph named Stage; its input comes from inputXml.
inline std::string stageGraph(bool tables, const std::string& inputXml,
                              const std::string& analysisXml = analysis()) {
    return circuittest::circuitGraph(
        "Stage", inputXml + elements(tables, true) + circuittest::outputs({"out", "p", "k", "g"}) + analysisXml);
}

// The stage alone at the host rate; system outputs "out", "p", "k", "g".
inline std::string description(bool tables, const std::string& analysisXml = analysis()) {
    return circuittest::systemXml(stageGraph(tables, circuittest::systemInputs(1), analysisXml),
                                  circuittest::systemOutputs("Stage", {"out", "p", "k", "g"}));
}

// The stage between a 4× interpolator and a 4× decimator: it runs at four
// times the host rate. Outputs: "out" back at the host rate.
inline std::string oversampledDescription(bool tables) {
    const std::string filter =
        "<Properties RelativeCornerFrequency=\"0.485\" Factor=\"4\" Order=\"44\" Attenuation=\"48\" Off=\"false\"/>"
        "<Inputs><Input Port=\"in\" Element=\"Graph\" Output=\"0\"/></Inputs>";
    const std::string up = "<Graph Name=\"Up\" Type=\"DSP\" Multiplier=\"4\">" + circuittest::systemInputs(1) +
                           "<Element Type=\"WindowedSincInterpolator\" Name=\"up\">" + filter +
                           "</Element><Output><Node Name=\"out\" Element=\"up\" Port=\"out\"/></Output></Graph>";
    const std::string down = "<Graph Name=\"Down\" Type=\"DSP\" Multiplier=\"0.25\"><Inputs><Input Graph=\"Stage\" "
                             "Node=\"out\"/></Inputs><Element Type=\"WindowedSincDecimator\" Name=\"down\">" +
                             filter + "</Element><Output><Node Name=\"out\" Element=\"down\" Port=\"out\"/></Output></Graph>";
    return circuittest::systemXml(up + stageGraph(tables, "<Inputs><Input Graph=\"Up\" Node=\"out\"/></Inputs>") + down,
                                  "<Output Graph=\"Down\" Node=\"out\"/>");
}

// The same stage for ngspice: the anode and grid currents as B-sources with
// the models' formulas, clamps and cut-offs. cathodeReturn: the cathode
// resistor and whatever it returns to.
// The 12AX7's anode current ia(vgk, vpk) and grid current ig(vgk) as
// ngspice functions, for B-sources between plate and cathode and between
// grid and cathode.
inline std::string spiceModels() {
    return ".func vgc(vgk) = min(vgk, 4)\n"
           ".func vpc(vpk) = min(vpk, 400)\n"
           ".func e1(vgk, vpk) = (vpc(vpk)/600)*ln(1+exp(600*(vgc(vgk)/sqrt(vpc(vpk)*vpc(vpk)+300)+1/100)))\n"
           ".func ia(vgk, vpk) = (vpk > 0 && vgk >= -8) ? 2*pwr(max(e1(vgk,vpk),0),1.4)/1060 : 0\n"
           ".func ig(vgk) = (vgk+0.53 >= 0) ? 3.14e-4*pwr(min(vgk+0.53, 4),3) : 0\n";
}

inline std::string netlist(const std::string& inputSource, const std::string& control,
                           const std::string& cathodeReturn = "RK k 0 1.5k") {
    return "12AX7 stage\n" + spiceModels() +
           "VS sup 0 DC 300\n" +
           inputSource +
           "\n"
           "CIN in g 22n\nRG g 0 1Meg\nRP sup p 100k\n" +
           cathodeReturn +
           "\n"
           "BA p k I = ia(V(g,k), V(p,k))\nBG g k I = ig(V(g,k))\n"
           "COUT p out 100n\nRL out 0 1Meg\n"
           ".control\n" +
           control + "\n.endc\n.end\n";
}

} // namespace triodestage
