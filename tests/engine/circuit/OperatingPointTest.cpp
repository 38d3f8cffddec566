// The operating point where the plain solve does not find it, against
// ngspice's .op of the same netlists (the tubes as behavioural sources with
// the models' formulas); the refusals of what floats, found from the
// circuit's structure; and the refusal of what a solver that works on the
// linear part alone cannot solve.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <iostream>
#include <map>
#include <memory>
#include <numbers>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "Ngspice.h"
#include "engine/circuit/Analysis.h"
#include "engine/circuit/Circuit.h"
#include "engine/circuit/ComponentFactory.h"
#include "engine/circuit/DenseLU.h"
#include "engine/circuit/LookupTableAmp.h"
#include "engine/circuit/MNAContext.h"
#include "engine/circuit/Solver.h"
#include "engine/core/PluginComponentFactory.h"
#include "engine/description/NewParser.h"
#include "engine/core/Driver.h"
#include "engine/core/QELException.h"
#include "tests/engine/ExceptionTestSupport.h"
#include "tests/engine/circuit/CircuitTestSupport.h"
#include "tests/engine/circuit/TableLoop.h"
#include "tests/engine/circuit/TriodeStage.h"

namespace {

using namespace circuittest;
using enginetest::throwsExactly;
using qel::QELException;

std::string solverOf(const std::string& type, const std::string& extra = "", const std::string& tolerance = "1e-6") {
    if (type == "Linear") return "<Solver Type=\"Linear\"/>";
    return "<Solver Type=\"" + type + "\"><Properties RelativeTollerance=\"" + tolerance +
           "\" AbsoluteTollerance=\"" + tolerance + "\" MaxIterations=\"" +
           (type == "SuccessiveApproximations" ? "1000" : "100") +
           "\" InitialRelaxation=\"0.5\" MinRelaxation=\"0.05\" MaxRelaxation=\"1\" Growth=\"1.2\" "
           "Reduction=\"0.5\"" +
           extra + "/></Solver>";
}

// circuit->init(), or a failure of the test with the refusal: false.
bool initialised(qel::Circuit& circuit) {
    try {
        circuit.init();
        return true;
    } catch (const QELException& e) {
        ADD_FAILURE() << e.getMessage();
        return false;
    }
}

std::string startFromOperatingPoint(const std::string& dcSolver, const std::string& solver) {
    return "<Analysis Type=\"AC\"><InitialCondition Type=\"OperatingPoint\">" + dcSolver + "</InitialCondition>" +
           solver + "</Analysis>";
}

std::string startFromZero(const std::string& solver) {
    return "<Analysis Type=\"AC\"><InitialCondition Type=\"Zero\"/>" + solver + "</Analysis>";
}

std::string exactTriode(const std::string& name, const std::string& plate, const std::string& grid,
                   const std::string& cathode) {
    return element("Triode", name, {plate, grid, cathode}, "Type=\"12AX7\" DoNotInterpolate=\"true\"");
}

// The same triode for ngspice (anode and grid currents, triodestage::spiceModels).
std::string spiceTriodeOf(const std::string& name, const std::string& plate, const std::string& grid,
                        const std::string& cathode) {
    return "BA" + name + " " + plate + " " + cathode + " I = ia(V(" + grid + "," + cathode + "), V(" + plate + "," +
           cathode + "))\nBG" + name + " " + grid + " " + cathode + " I = ig(V(" + grid + "," + cathode + "))\n";
}

struct HardStage {
    const char* label;
    std::string elements; // ours, after the input source
    std::string netlist;  // ngspice's, after the input source
    std::vector<std::string> nodes;
};

// A 12AX7 SRPP on 300 V: 1.5 kΩ under each cathode, the upper grid on the
// lower plate; out through 1 µF into 100 kΩ, or taken straight from the
// upper cathode.
HardStage srppStage(bool coupled) {
    HardStage stage{coupled ? "SRPP" : "DC-coupled SRPP", "", "", {"k2", "m", "k1"}};
    stage.elements = element("Capacitor", "CIN", {"in", "g"}, "Capacitance=\"22e-9\"") +
                     element("Resistor", "RG", {"g", "GND"}, "Resistance=\"1e6\"") +
                     element("Battery", "VS", {"sup", "GND"}, "Voltage=\"300\"") +
                     element("Resistor", "RK1", {"k1", "GND"}, "Resistance=\"1500\"") +
                     exactTriode("V1", "m", "g", "k1") +
                     element("Resistor", "RK2", {"k2", "m"}, "Resistance=\"1500\"") +
                     exactTriode("V2", "sup", "m", "k2");
    stage.netlist = "CIN in g 22n\nRG g 0 1Meg\nVS sup 0 DC 300\nRK1 k1 0 1.5k\n" + spiceTriodeOf("1", "m", "g", "k1") +
                    "RK2 k2 m 1.5k\n" + spiceTriodeOf("2", "sup", "m", "k2");
    if (coupled) {
        stage.elements += element("Capacitor", "COUT", {"k2", "out"}, "Capacitance=\"1e-6\"") +
                          element("Resistor", "RL", {"out", "GND"}, "Resistance=\"100e3\"");
        stage.netlist += "COUT k2 out 1u\nRL out 0 100k\n";
        stage.nodes.push_back("out");
    }
    return stage;
}

// The common-cathode stage with its output through two capacitors in
// series (a non-polar pair built from two polar ones): the node between
// them only capacitors hold.
HardStage backToBackStage() {
    HardStage stage{"back-to-back output capacitors", "", "", {"p", "k", "m", "out"}};
    stage.elements = element("Capacitor", "CIN", {"in", "g"}, "Capacitance=\"22e-9\"") +
                     element("Resistor", "RG", {"g", "GND"}, "Resistance=\"1e6\"") +
                     element("Battery", "VS", {"sup", "GND"}, "Voltage=\"300\"") +
                     element("Resistor", "RP", {"sup", "p"}, "Resistance=\"100e3\"") +
                     element("Resistor", "RK", {"k", "GND"}, "Resistance=\"1500\"") + exactTriode("V1", "p", "g", "k") +
                     element("Capacitor", "C1", {"p", "m"}, "Capacitance=\"1e-6\"") +
                     element("Capacitor", "C2", {"m", "out"}, "Capacitance=\"1e-6\"") +
                     element("Resistor", "RL", {"out", "GND"}, "Resistance=\"1e6\"");
    stage.netlist = "CIN in g 22n\nRG g 0 1Meg\nVS sup 0 DC 300\nRP sup p 100k\nRK k 0 1.5k\n" +
                    spiceTriodeOf("1", "p", "g", "k") + "C1 p m 1u\nC2 m out 1u\nRL out 0 1Meg\n";
    return stage;
}

std::string stageDescription(const HardStage& stage, const std::string& analysisXml) {
    return systemXml(circuitGraph("G", systemInputs(1) +
                                           element("VoltageInputSource", "VIN", {"in", "GND"}, "InputNumber=\"0\"") +
                                           stage.elements + outputs({stage.nodes.front()}) + analysisXml));
}

// ngspice's operating point. Like SPICE's gmin, rshunt gives a node that
// only capacitors hold a conductance of 1e-12 S to ground; without it
// ngspice's own stepping settles the back-to-back pair anywhere.
std::map<std::string, double> spiceOperatingPointOf(const HardStage& stage) {
    std::string print = "print";
    for (const std::string& node : stage.nodes) print += " v(" + node + ")";
    const ngspice::Result result = ngspice::run("operating point\n" + triodestage::spiceModels() +
                                                "VIN in 0 DC 0\n" + stage.netlist +
                                                ".options rshunt=1e12\n.control\nop\n" + print + "\n.endc\n.end\n");
    EXPECT_TRUE(result.ran) << result.log;
    return result.printed;
}

// The operating points that the plain solve misses (the SRPP's Newton solve
// ends unconverged; the DC-coupled one drops every sample from where it
// ended; the back-to-back pair has a node no conductance holds at DC) agree
// with ngspice at every node, whatever the solver of the operating point
// that can solve the circuit at all (at DC only tubes hold the SRPP's upper
// cathode and the plate below it, see below), within a thousandth. The
// simplified Newton solver's secant steps stall about a percent away, far
// outside tolerances of a millionth: Newton's method finds the operating
// point it misses.
TEST(OperatingPoint, HardOperatingPointsAgreeWithNgspice) {
    if (!ngspice::available()) GTEST_FAIL() << "ngspice is not installed (scripts/setup installs it)";
    for (const HardStage& stage : {srppStage(true), backToBackStage(), srppStage(false)}) {
        const std::map<std::string, double> spice = spiceOperatingPointOf(stage);
        std::vector<std::string> dcSolvers = {"NewtonRaphson"};
        if (std::string(stage.label) == "back-to-back output capacitors")
            dcSolvers = {"NewtonRaphson", "SimplifiedNewton", "SuccessiveApproximations"};
        for (const std::string& dcSolver : dcSolvers) {
            SCOPED_TRACE(std::string(stage.label) + ", " + dcSolver);
            auto circuit = readCircuit(
                stageDescription(stage, startFromOperatingPoint(solverOf(dcSolver), solverOf("NewtonRaphson"))));
            if (!initialised(*circuit)) continue;
            const qel::MNAContext& context = *circuit->getMNAContext();
            for (const std::string& node : stage.nodes) {
                const double reference = spice.at("v(" + node + ")");
                const double ours = context.getSolution()[context.getNodeIndex(node)];
                EXPECT_NEAR(ours, reference, std::fabs(reference) < 1e-3 ? 0.5 : 1e-3 * std::fabs(reference))
                    << node;
                std::cout << stage.label << ", " << dcSolver << ": v(" << node << ") " << ours << " V, ngspice "
                          << reference << " V\n";
            }
        }
    }
}

// The DC-coupled SRPP runs from its operating point: no sample dropped, and
// its 1 kHz level is ngspice's small-signal gain at that operating point.
TEST(OperatingPoint, DCCoupledSRPPRunsAtNgspicesGain) {
    if (!ngspice::available()) GTEST_FAIL() << "ngspice is not installed (scripts/setup installs it)";
    const HardStage stage = srppStage(false);
    const ngspice::Result ac =
        ngspice::run("SRPP\n" + triodestage::spiceModels() + "VIN in 0 DC 0 AC 0.1\n" + stage.netlist +
                     ".control\nop\nac lin 1 1000 1000\nprint vm(k2)\n.endc\n.end\n");
    ASSERT_TRUE(ac.ran) << ac.log;
    const double reference = ac.printed.at("vm(k2)");

    auto circuit = ready(readCircuit(stageDescription(
        stage, startFromOperatingPoint(solverOf("NewtonRaphson"), solverOf("NewtonRaphson")))));
    constexpr int rate = 48000;
    constexpr int settle = rate / 5;
    constexpr int measured = rate / 10; // 100 periods
    std::vector<float> input(static_cast<size_t>(settle + measured));
    for (size_t n = 0; n < input.size(); ++n)
        input[n] = static_cast<float>(0.1 * std::sin(2.0 * std::numbers::pi * 1000.0 * static_cast<double>(n) / rate));
    std::vector<float> output;
    for (size_t start = 0; start < input.size(); start += 4096) {
        const size_t end = std::min(input.size(), start + 4096);
        const std::vector<float> block(input.begin() + static_cast<std::ptrdiff_t>(start),
                                       input.begin() + static_cast<std::ptrdiff_t>(end));
        const std::vector<float> y = run(*circuit, block);
        output.insert(output.end(), y.begin(), y.end());
    }
    EXPECT_EQ(circuit->getDroppedSamples(), 0u);
    std::complex<double> sum = 0.0;
    for (int n = settle; n < settle + measured; ++n)
        sum += static_cast<double>(output[static_cast<size_t>(n)]) *
               std::polar(1.0, -2.0 * std::numbers::pi * 1000.0 * n / rate);
    const double level = 2.0 * std::abs(sum) / measured;
    EXPECT_NEAR(level, reference, 0.02 * reference);
    std::cout << "1 kHz level: " << level << " V, ngspice " << reference << " V\n";
}

// Networks that no conductive path ties to ground, with values that do not
// cancel and now and then a battery inside: refused by every solver and
// start, naming the floating nodes, however small a pivot rounding leaves.
TEST(OperatingPoint, FloatingNetworksAreRefusedByTheirStructure) {
    struct Network {
        std::string label;
        std::string body;
        std::vector<std::string> nodes; // in order of first appearance
    };
    std::vector<Network> networks;
    // Its last pivot is 5.4e-20 rather than 0.
    networks.push_back({"triangle 4.99k, 7.15k, 1.37k",
                        element("Resistor", "RA", {"f0", "f1"}, "Resistance=\"4990\"") +
                            element("Resistor", "RB", {"f1", "f2"}, "Resistance=\"7150\"") +
                            element("Resistor", "RC", {"f2", "f0"}, "Resistance=\"1370\""),
                        {"f0", "f1", "f2"}});
    std::mt19937 random(48);
    std::uniform_real_distribution<double> decades(2.0, 6.0);
    for (int k = 0; k < 8; ++k) {
        const int count = 2 + k % 5;
        Network network{"random network " + std::to_string(k), "", {}};
        const bool battery = k % 2 == 1;
        int resistors = 0;
        auto resistor = [&](int a, int b) {
            network.body += element("Resistor", "R" + std::to_string(resistors++),
                                    {"f" + std::to_string(a), "f" + std::to_string(b)},
                                    "Resistance=\"" + std::to_string(std::pow(10.0, decades(random))) + "\"");
        };
        if (battery) {
            network.body += element("Battery", "B", {"f0", "f1"}, "Voltage=\"9\" UseFixedVoltage=\"false\"");
            network.label += " with a battery";
        }
        // A chain through every node, then chords.
        for (int i = 1; i < count; ++i) resistor(i - 1, i);
        for (int i = 0; i < count; ++i) {
            const int a = static_cast<int>(random() % static_cast<unsigned>(count));
            const int b = static_cast<int>(random() % static_cast<unsigned>(count));
            if (a != b) resistor(a, b);
        }
        for (int i = 0; i < count; ++i) network.nodes.push_back("f" + std::to_string(i));
        networks.push_back(network);
    }
    const std::string grounded = systemInputs(1) +
                                 element("VoltageInputSource", "VIN", {"in", "GND"}, "InputNumber=\"0\"") +
                                 element("Resistor", "RIN", {"in", "GND"}, "Resistance=\"1000\"");
    const std::vector<std::string> solvers = {solverOf("Linear"), solverOf("NewtonRaphson"),
                                              solverOf("NewtonRaphson", " FixedPointSteps=\"2\""),
                                              solverOf("SimplifiedNewton"), solverOf("SuccessiveApproximations")};
    for (const Network& network : networks) {
        std::string named;
        for (const std::string& node : network.nodes) named += (named.empty() ? "node " : ", node ") + node;
        const std::string message = "Circuit: the equations have no unique solution (the system is singular); they "
                                    "involve " + named + ", which no conductive path ties to ground. Graph name=G";
        for (size_t s = 0; s < solvers.size(); ++s)
            for (int start = 0; start < 3; ++start) {
                SCOPED_TRACE(network.label + ", solver " + std::to_string(s) + ", start " + std::to_string(start));
                const std::string analysisXml =
                    start == 0   ? startFromZero(solvers[s])
                    : start == 1 ? startFromOperatingPoint(solvers[s], solvers[s])
                                 : "<Analysis Type=\"DC\">" + solvers[s] + "</Analysis>";
                auto circuit = readCircuit(
                    systemXml(circuitGraph("G", grounded + network.body + outputs({"in"}) + analysisXml)));
                EXPECT_TRUE(throwsExactly<QELException>([&] { circuit->init(); }, message));
            }
    }
}

// A node that only tubes tie to the rest (between the tubes of a cascode,
// under a long-tailed pair whose tail is a triode) runs with the Newton
// solver, which factorises the tubes' Jacobians too; a solver that works on
// the linear part alone refuses it, and says which solver runs it.
TEST(OperatingPoint, NodesOnlyTubesHoldNameTheSolverThatRunsThem) {
    const std::string supply = element("Battery", "VS", {"sup", "GND"}, "Voltage=\"300\"") +
                               element("Battery", "VB", {"bias", "GND"}, "Voltage=\"100\"");
    const std::string input = element("Capacitor", "CIN", {"in", "g"}, "Capacitance=\"22e-9\"") +
                              element("Resistor", "RG", {"g", "GND"}, "Resistance=\"1e6\"");
    struct Case {
        const char* label;
        std::string body;
        const char* node;
    } cases[] = {
        {"cascode",
         input + supply + element("Resistor", "RP", {"sup", "p"}, "Resistance=\"100e3\"") +
             exactTriode("V2", "p", "bias", "mid") + exactTriode("V1", "mid", "g", "k") +
             element("Resistor", "RK", {"k", "GND"}, "Resistance=\"1500\""),
         "mid"},
        {"long-tailed pair with a triode tail",
         element("Capacitor", "CIN", {"in", "g"}, "Capacitance=\"22e-9\"") +
             element("Resistor", "RG", {"g", "bias"}, "Resistance=\"1e6\"") + supply +
             element("Resistor", "RG2", {"g2", "bias"}, "Resistance=\"1e6\"") +
             element("Resistor", "RP1", {"sup", "p"}, "Resistance=\"100e3\"") +
             element("Resistor", "RP2", {"sup", "p2"}, "Resistance=\"100e3\"") + exactTriode("V1", "p", "g", "tail") +
             exactTriode("V2", "p2", "g2", "tail") + exactTriode("V3", "tail", "GND", "k3") +
             element("Resistor", "RK3", {"k3", "GND"}, "Resistance=\"1000\""),
         "tail"},
    };
    const std::string newton = solverOf("NewtonRaphson");
    struct Solvers {
        std::string type;
        std::string xml;
    };
    const Solvers linearOnly[] = {{"SimplifiedNewton", solverOf("SimplifiedNewton")},
                                  {"SuccessiveApproximations", solverOf("SuccessiveApproximations")},
                                  {"NewtonRaphson", solverOf("NewtonRaphson", " FixedPointSteps=\"2\"")}};
    for (const Case& c : cases) {
        auto description = [&](const std::string& analysisXml) {
            return systemXml(circuitGraph("G", systemInputs(1) +
                                                   element("VoltageInputSource", "VIN", {"in", "GND"},
                                                           "InputNumber=\"0\"") +
                                                   c.body + outputs({"p"}) + analysisXml));
        };
        {
            SCOPED_TRACE(c.label);
            auto circuit = readCircuit(description(startFromOperatingPoint(newton, newton)));
            try {
                ready(circuit);
            } catch (const QELException& e) {
                ADD_FAILURE() << e.getMessage();
                continue;
            }
            const std::vector<float> y = run(*circuit, std::vector<float>(480, 0.0f));
            EXPECT_EQ(circuit->getDroppedSamples(), 0u);
            EXPECT_GT(y.back(), 1.0f);
            EXPECT_LT(y.back(), 299.0f);
        }
        for (const Solvers& solver : linearOnly)
            for (int where = 0; where < 3; ++where) {
                // The solver per sample from rest or from the operating
                // point, or the solver of the operating point.
                SCOPED_TRACE(std::string(c.label) + ", " + solver.xml + ", " + std::to_string(where));
                const std::string analysisXml = where == 0   ? startFromZero(solver.xml)
                                                : where == 1 ? startFromOperatingPoint(newton, solver.xml)
                                                             : startFromOperatingPoint(solver.xml, newton);
                auto circuit = readCircuit(description(analysisXml));
                EXPECT_TRUE(throwsExactly<QELException>(
                    [&] { circuit->init(); },
                    "Circuit: " + std::string(where == 2 ? "the equations of the operating point" : "the equations") +
                        " have no unique solution (the system is singular); they involve node " + c.node +
                        ", which only tubes hold, and the " + solver.type +
                        " solver works on the linear part of the equations alone. The NewtonRaphson solver "
                        "without fixed-point steps runs the circuit. Graph name=G"));
            }
    }
}

// The 12AX7 stage with a wire in its plate lead (between the plate resistor's
// node p and the tube's plate a) and the given grid leak, from the
// operating point; the circuit's output is p.
std::string wiredStage(const std::string& wire, const std::string& leak, const std::string& analysisXml) {
    return systemXml(circuitGraph(
        "Stage", systemInputs(1) + element("VoltageInputSource", "VIN", {"in", "GND"}, "InputNumber=\"0\"") +
                     element("Battery", "VS", {"sup", "GND"}, "Voltage=\"300\"") +
                     triodestage::wiredElements(wire, leak) + outputs({"p"}) + analysisXml));
}

double spicePlateOfWiredStage(const std::string& wire, const std::string& leak) {
    const ngspice::Result result = ngspice::run(
        "wired stage\n" + triodestage::spiceModels() + "VIN in 0 DC 0\nVS sup 0 DC 300\nCIN in g 22n\nRG g 0 " + leak +
        "\nRP sup p 100k\nRW p a " + wire + "\nRK k 0 1.5k\n" + spiceTriodeOf("1", "a", "g", "k") +
        ".control\nop\nprint v(p)\n.endc\n.end\n");
    EXPECT_TRUE(result.ran) << result.log;
    return result.printed.count("v(p)") ? result.printed.at("v(p)") : 0.0;
}

std::string simplifiedNewton(const std::string& relative, const std::string& absolute, int iterations) {
    return "<Solver Type=\"SimplifiedNewton\"><Properties RelativeTollerance=\"" + relative +
           "\" AbsoluteTollerance=\"" + absolute + "\" MaxIterations=\"" + std::to_string(iterations) +
           "\"/></Solver>";
}

std::string successiveApproximations(int iterations) {
    return "<Solver Type=\"SuccessiveApproximations\"><Properties RelativeTollerance=\"1e-6\" "
           "AbsoluteTollerance=\"1e-6\" MaxIterations=\"" +
           std::to_string(iterations) +
           "\" InitialRelaxation=\"0.5\" MinRelaxation=\"0.05\" MaxRelaxation=\"1\" Growth=\"1.2\" "
           "Reduction=\"0.5\"/></Solver>";
}

// Samples of y farther than a thousandth from the reference.
uint64_t samplesOff(const std::vector<float>& y, double reference) {
    uint64_t off = 0;
    for (const float value : y)
        if (!(std::fabs(value - reference) <= 1e-3 * std::fabs(reference))) ++off;
    return off;
}

// A wire in a plate lead spans conductances across many decades: rounding
// alone keeps Newton's step above a tolerance of a millionth, and the
// simplified Newton solver's secant steps stall with the equations far from
// met. The operating point lies within a thousandth of ngspice's plate,
// also where the simplified Newton solver is the solver of the operating
// point (Newton's method finds what its search misses); through seconds of
// silence the plate stays at ngspice's, or every sample that is not is
// counted unconverged.
TEST(OperatingPoint, WiredStagesRunAtNgspicesPlateOrSaySo) {
    if (!ngspice::available()) GTEST_FAIL() << "ngspice is not installed (scripts/setup installs it)";
    using triodestage::newtonSolver;
    const std::string newton = newtonSolver("1e-6", "1e-6", 20, false);
    const struct {
        const char* label;
        const char* wire;
        const char* leak;
        std::string solver;
        std::string dcSolver;
    } cases[] = {
        {"1 uOhm wire, Newton", "1e-6", "1e6", newton, newton},
        {"1 uOhm wire, accelerated Newton", "1e-6", "1e6", newtonSolver("1e-6", "1e-6", 20, true), newton},
        {"1 mOhm wire, 1 GOhm leak, simplified Newton", "1e-3", "1e9", simplifiedNewton("1e-6", "1e-6", 20), newton},
        {"1 uOhm wire, 1 GOhm leak, simplified Newton", "1e-6", "1e9", simplifiedNewton("1e-6", "1e-6", 20), newton},
        {"1 uOhm wire, 1 GOhm leak, Newton", "1e-6", "1e9", newton, newton},
        {"1 mOhm wire, simplified Newton from its own operating point", "1e-3", "1e6",
         simplifiedNewton("1e-6", "1e-6", 20), simplifiedNewton("1e-6", "1e-6", 20)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const double reference = spicePlateOfWiredStage(c.wire, c.leak);
        auto circuit = readCircuit(wiredStage(c.wire, c.leak, startFromOperatingPoint(c.dcSolver, c.solver)));
        try {
            ready(circuit, 4800);
        } catch (const QELException& e) {
            ADD_FAILURE() << e.getMessage();
            continue;
        }
        const qel::MNAContext& context = *circuit->getMNAContext();
        EXPECT_NEAR(context.getSolution()[context.getNodeIndex("p")], reference, 1e-3 * reference);
        uint64_t off = 0;
        float last = 0;
        // Two seconds; half a second under the sanitizers, which run the
        // solvers some forty times slower.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        constexpr int blocks = 5;
#else
        constexpr int blocks = 20;
#endif
        for (int block = 0; block < blocks; ++block) {
            const std::vector<float> y = run(*circuit, std::vector<float>(4800, 0.0f));
            off += samplesOff(y, reference);
            last = y.back();
        }
        std::cout << c.label << ": plate " << last << " V (ngspice " << reference << " V), " << off
                  << " samples off, " << circuit->getUnconvergedSamples() << " unconverged\n";
        EXPECT_EQ(circuit->getDroppedSamples(), 0u);
        EXPECT_LE(off, circuit->getUnconvergedSamples());
        if (c.solver.find("NewtonRaphson") != std::string::npos) {
            EXPECT_EQ(off, 0u);
        }
    }
}

// Successive approximations and simplified Newton with few iterations, as
// the solver of the operating point and per sample, on the common-cathode
// stage: each either builds and runs (every sample away from Newton's
// counted unconverged), or, where Newton's method does not find the
// operating point either, is refused with a message that names its
// MaxIterations and the solver that runs the circuit.
TEST(OperatingPoint, FewIterationsBuildOrSayWhatToChange) {
    std::vector<float> input(4800);
    for (size_t n = 0; n < input.size(); ++n)
        input[n] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 1000.0 * static_cast<double>(n) / 48000.0));
    auto stage = [](const std::string& analysisXml) {
        return systemXml(circuitGraph("Stage", systemInputs(1) + triodestage::elements(true, true) +
                                                   outputs({"p"}) + analysisXml));
    };
    const std::string newton = triodestage::newtonSolver("1e-6", "1e-6", 50, false);
    auto reference = ready(readCircuit(stage(startFromOperatingPoint(newton, newton))), 4800);
    const std::vector<float> expected = run(*reference, input);
    int built = 0;
    int refused = 0;
    for (const int iterations : {3, 5, 10, 20})
        for (const bool simplified : {false, true})
            for (const bool atOperatingPoint : {true, false}) {
                const std::string solver =
                    simplified ? simplifiedNewton("1e-6", "1e-6", iterations) : successiveApproximations(iterations);
                SCOPED_TRACE(solver + (atOperatingPoint ? " of the operating point" : " per sample"));
                auto circuit = readCircuit(stage(atOperatingPoint ? startFromOperatingPoint(solver, newton)
                                                                  : startFromOperatingPoint(newton, solver)));
                try {
                    ready(circuit, 4800);
                } catch (const QELException& e) {
                    ++refused;
                    EXPECT_NE(e.getMessage().find("MaxIterations=" + std::to_string(iterations) + ","),
                              std::string::npos)
                        << e.getMessage();
                    EXPECT_NE(e.getMessage().find("\"NewtonRaphson\""), std::string::npos) << e.getMessage();
                    EXPECT_NE(e.getMessage().find("Newton's method"), std::string::npos) << e.getMessage();
                    continue;
                }
                ++built;
                const std::vector<float> y = run(*circuit, input);
                uint64_t off = 0;
                for (size_t n = 0; n < y.size(); ++n)
                    if (!(std::fabs(y[n] - expected[n]) <= 1e-3 * std::fabs(expected[n]))) ++off;
                EXPECT_LE(off, circuit->getUnconvergedSamples());
                EXPECT_EQ(circuit->getDroppedSamples(), 0u);
                // Newton's method from zero finds the operating point the
                // simplified Newton solver misses, as the reference's
                // Newton solver does, and leaves nothing behind (shunts,
                // scaled sources) that would move the samples after it.
                if (simplified && atOperatingPoint) {
                    EXPECT_EQ(y, expected);
                }
            }
    std::cout << built << " configurations built, " << refused << " refused\n";
    // Every one runs per sample from Newton's operating point, and successive
    // approximations find the operating point at every count; the simplified
    // Newton solver's secant steps stall short of a millionth there at any
    // count, and Newton's method finds it instead.
    EXPECT_EQ(built, 16);
    EXPECT_EQ(refused, 0);
}

// What a refusal says: the solver of the operating point with its
// MaxIterations and tolerances, the largest error the plain solve left and
// where; where conductances span more than double precision separates, the
// two elements at the ends; that Newton's method, also with limited steps,
// did not find it either; and only advice that, followed, builds it.
TEST(OperatingPoint, RefusalsSayWhatToChange) {
    // The loop of tableloop, which no solver's search brings to its
    // operating point, beside `rungs` sections of ladder (then each Newton
    // iteration costs what the budgets count and every search stops at its
    // budget). The solver of the operating point is simplified Newton at
    // MaxIterations 5 unless given.
    auto loopAt = [](const std::string& tolerance, const std::string& table = tableloop::runsAway, int rungs = 0,
                     const std::string& dcSolver = "") {
        return tableloop::description(
            table, rungs,
            startFromOperatingPoint(dcSolver.empty() ? simplifiedNewton(tolerance, tolerance, 5) : dcSolver,
                                    triodestage::newtonSolver("1e-6", "1e-6", 20, false)));
    };
    // Every solve of the search may run 1000 iterations and Newton's method
    // seeks what other solvers miss, so neither more iterations nor another
    // solver is advised; looser tolerances only where they were tried and
    // found it (none are tried from 0.01 up). Where a search stopped at its
    // budget, what it left untried is not known to fail, and nothing is
    // said of it.
    const std::string noRemedy = " More iterations or another solver would not find it: every solve of the search "
                                 "could run 1000 iterations\\. Graph name=";
    struct Refusal {
        const char* label;
        std::string description;
        std::string pattern; // a regular expression for the whole message
    };
    std::vector<Refusal> cases = {
        {"a loop that runs away under every solver", loopAt("1e-6"),
         "Circuit: the operating point could not be found: the SimplifiedNewton solver of the operating point "
         "\\(MaxIterations=5, RelativeTollerance=1e-06, AbsoluteTollerance=1e-06\\) converged neither from zero, nor "
         "with the sources ramped up from zero, nor with a conductance from every node to ground stepped away\\. "
         "From zero the largest error it left was [0-9.e+]+ V at node [a-z]+\\. Newton's method \\(the NewtonRaphson "
         "solver with these tolerances, by the same search\\) did not find it either\\. Nor did Newton's method "
         "with no step moving a voltage more than 1 V\\. Nor did the NewtonRaphson solver with these tolerances "
         "and MaxIterations as the solver of the operating point\\." +
             noRemedy + "Loop"},
        {"the same loop at tolerances of 0.1", loopAt("0.1"),
         "Circuit: the operating point could not be found: the SimplifiedNewton solver of the operating point "
         "\\(MaxIterations=5, RelativeTollerance=0\\.1, AbsoluteTollerance=0\\.1\\) converged neither from zero, nor "
         "with the sources ramped up from zero, nor with a conductance from every node to ground stepped away\\. "
         "From zero the largest error it left was [0-9.e+]+ V at node [a-z]+\\. Newton's method \\(the NewtonRaphson "
         "solver with these tolerances, by the same search\\) did not find it either\\. Nor did Newton's method "
         "with no step moving a voltage more than 1 V\\. Nor did the NewtonRaphson solver with these tolerances "
         "and MaxIterations as the solver of the operating point\\." +
             noRemedy + "Loop"},
        {"a loop that converges too slowly for 1e-8", loopAt("1e-8", tableloop::closesSlowly),
         "Circuit: the operating point could not be found: the SimplifiedNewton solver of the operating point "
         "\\(MaxIterations=5, RelativeTollerance=1e-08, AbsoluteTollerance=1e-08\\) converged neither from zero, nor "
         "with the sources ramped up from zero, nor with a conductance from every node to ground stepped away\\. "
         "From zero the largest error it left was [0-9.e+-]+ V at node [a-z]+\\. Newton's method \\(the NewtonRaphson "
         "solver with these tolerances, by the same search\\) did not find it either\\. Nor did Newton's method "
         "with no step moving a voltage more than 1 V\\. Nor did the NewtonRaphson solver with these tolerances "
         "and MaxIterations as the solver of the operating point\\. Looser tolerances find it: "
         "RelativeTollerance=1e-05 and AbsoluteTollerance=1e-05\\. Graph name=Loop"},
        {"1 nOhm wire beside a 1 GOhm leak",
         wiredStage("1e-9", "1e9",
                    startFromOperatingPoint(triodestage::newtonSolver("1e-6", "1e-6", 20, false),
                                            triodestage::newtonSolver("1e-6", "1e-6", 20, false))),
         "Circuit: the equations( of the operating point)? have no unique solution that double precision can find: "
         "their conductances span more than double precision separates, from 1e\\+09 S \\(RW\\) to 1e-09 S "
         "\\(RG\\)\\. Graph name=Stage"},
    };
    // Two seconds or so in the release build: the searches spend their
    // budgets.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    const std::string stopped = " \\(the search stopped at its budget of 1e\\+09 multiply-adds\\)";
    cases.push_back(
        {"the loop beside a ladder of 150 sections", loopAt("1e-6", tableloop::runsAway, 150),
         "Circuit: the operating point could not be found: the SimplifiedNewton solver of the operating point "
         "\\(MaxIterations=5, RelativeTollerance=1e-06, AbsoluteTollerance=1e-06\\) converged neither from zero, nor "
         "with the sources ramped up from zero, nor with a conductance from every node to ground stepped away\\. "
         "From zero the largest error it left was [0-9.e+]+ V at node [a-z]+\\. Newton's method \\(the NewtonRaphson "
         "solver with these tolerances, by the same search\\) did not find it either" +
             stopped + "\\. Nor did Newton's method with no step moving a voltage more than 1 V" + stopped +
             "\\. Nor did the NewtonRaphson solver with these tolerances and MaxIterations as the solver of the "
             "operating point" + stopped +
             "\\. Graph name=Loop"});
    // Beside 45 sections the budgets of the solver's own search and of the
    // limited one cut a solve short without stopping either: what those
    // solves left untried is not known to fail, and no more is said of it.
    const std::string cutShort = " \\(its budget of 1e\\+09 multiply-adds cut a solve short\\)";
    cases.push_back(
        {"the loop beside a ladder of 45 sections, a solve cut short",
         loopAt("1e-6", tableloop::runsAway, 45, triodestage::newtonSolver("1e-6", "1e-6", 20, false)),
         "Circuit: the operating point could not be found: the NewtonRaphson solver of the operating point "
         "\\(MaxIterations=20, RelativeTollerance=1e-06, AbsoluteTollerance=1e-06\\) converged neither from zero, "
         "nor with the sources ramped up from zero, nor with a conductance from every node to ground stepped away" +
             cutShort + "\\. From zero the largest error it left was [0-9.e+]+ V at node [a-z]+\\. Nor did Newton's "
             "method with no step moving a voltage more than 1 V" + cutShort + "\\. Graph name=Loop"});
#endif
    int followed = 0;
    const std::regex looser("Looser tolerances find it: RelativeTollerance=([^ ]+) and AbsoluteTollerance=([^ ]+)\\.");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto driver = qel::Driver::create();
        std::istringstream stream(c.description);
        std::string message;
        try {
            driver->init(stream);
            ADD_FAILURE() << "built";
            continue;
        } catch (const QELException& e) {
            message = e.getMessage();
        }
        EXPECT_TRUE(std::regex_match(message, std::regex(c.pattern))) << message;
        // Advice followed builds the circuit: the solver of the operating
        // point (the description's first) with the tolerances named.
        std::smatch named;
        if (std::regex_search(message, named, looser)) {
            ++followed;
            std::string retry = std::regex_replace(c.description, std::regex("RelativeTollerance=\"[^\"]+\""),
                                                   "RelativeTollerance=\"" + named[1].str() + "\"",
                                                   std::regex_constants::format_first_only);
            retry = std::regex_replace(retry, std::regex("AbsoluteTollerance=\"[^\"]+\""),
                                       "AbsoluteTollerance=\"" + named[2].str() + "\"",
                                       std::regex_constants::format_first_only);
            auto again = qel::Driver::create();
            std::istringstream retried(retry);
            EXPECT_NO_THROW(again->init(retried));
        }
    }
    EXPECT_EQ(followed, 1);
}

// A wire of a nano-ohm before the plate resistor of 100 kΩ leaves the
// plate uncertain by about a percent to rounding alone, far beyond a
// tolerance of a millionth, and within what the check of the equations
// forgives: every solver, also as the solver of its own operating point
// (successive approximations found it and counted nothing), refuses it
// when it starts, in Newton's words. Wires of 3 and 10 nΩ are refused for
// the same reason under every solver, also by those whose search misses
// the operating point (which would otherwise name looser tolerances that
// only lead to this refusal); a wire of 100 nΩ runs under every solver
// that finds its operating point.
TEST(OperatingPoint, WhatRoundingHidesIsRefusedByEverySolver) {
    const std::string solvers[] = {
        triodestage::newtonSolver("1e-6", "1e-6", 20, false), successiveApproximations(200),
        simplifiedNewton("1e-6", "1e-6", 200),
        "<Solver Type=\"NewtonRaphson\"><Properties RelativeTollerance=\"1e-6\" AbsoluteTollerance=\"1e-6\" "
        "MaxIterations=\"200\" FixedPointSteps=\"200\"/></Solver>"};
    const struct {
        const char* wire;
        const char* conductance;
    } wires[] = {{"1e-9", "1e+09"}, {"3e-9", "3.33333e+08"}, {"1e-8", "1e+08"}};
    for (const auto& w : wires) {
        const std::string refusal =
            "Circuit: the equations have no unique solution that double precision can find: their conductances "
            "span more than double precision separates, from " +
            std::string(w.conductance) + " S (RW) to 1e-06 S (RG). Graph name=Stage";
        for (const std::string& solver : solvers) {
            SCOPED_TRACE(std::string(w.wire) + " Ohm, " + solver);
            auto wired = readCircuit(wiredStage(w.wire, "1e6", startFromOperatingPoint(solver, solver)));
            EXPECT_TRUE(throwsExactly<QELException>([&] { wired->init(); }, refusal));
            auto fromRest = readCircuit(wiredStage(w.wire, "1e6", startFromZero(solver)));
            EXPECT_TRUE(throwsExactly<QELException>([&] { fromRest->init(); }, refusal));
        }
    }
    auto hundred = readCircuit(wiredStage("1e-7", "1e6", startFromOperatingPoint(solvers[1], solvers[1])));
    EXPECT_TRUE(initialised(*hundred));
}

// A table amplifier that counts the Jacobians the solvers ask of it: one
// for every Newton iteration and every check of the equations, each of
// which factorises the whole Jacobian.
class CountingTableAmp : public qel::LookupTableAmp {
public:
    explicit CountingTableAmp(uint64_t& jacobians) : jacobians(jacobians) {}
    double** getJacobian(Eigen::VectorXd& x) override {
        ++jacobians;
        return LookupTableAmp::getJacobian(x);
    }

private:
    uint64_t& jacobians;
};

class CountingTableAmps : public qel::PluginComponentFactory {
public:
    uint64_t jacobians = 0;
    bool canCreate(const std::string& typeName) override { return typeName == "CountingTableAmp"; }
    qel::Component* create(const std::string&) override { return new CountingTableAmp(jacobians); }
};

// The circuit of a description whose CountingTableAmp counts into counting.
std::shared_ptr<qel::Circuit> readCounting(const std::string& description,
                                           const std::shared_ptr<CountingTableAmps>& counting) {
    auto components = std::make_shared<qel::ComponentFactory>();
    components->addFactory(counting);
    qel::NewParser parser;
    parser.setComponentFactory(components);
    std::istringstream stream(description);
    parser.parse(stream);
    return std::dynamic_pointer_cast<qel::Circuit>(parser.getGraphs()->at(0));
}

// What the factorisations and substitutions of more than
// DenseLU::smallOrder unknowns that ran cost, priced here by the multiply-
// adds their loops do at most: an LU factorisation of order m a third of
// m³, a substitution (a pair of triangular solves, with the factors or
// their transposes, or the bound's magnitudes) m². Kept apart by order:
// the searches' solvers factorise the free unknowns' block, the checks of
// the circuit's structure the whole of A.
struct StepsRan {
    std::map<int32_t, uint64_t> factorisations;
    std::map<int32_t, uint64_t> substitutions;
    double priced(int32_t order) const {
        const double m = order;
        const auto count = [order](const std::map<int32_t, uint64_t>& steps) {
            const auto found = steps.find(order);
            return found == steps.end() ? 0.0 : static_cast<double>(found->second);
        };
        return count(factorisations) * m * m * m / 3 + count(substitutions) * m * m;
    }
};

StepsRan stepsRan;

void countStep(qel::DenseLU::Step step, int32_t order) {
    ++(step == qel::DenseLU::Step::factorisation ? stepsRan.factorisations : stepsRan.substitutions)[order];
}

// Counts the steps that run for as long as it lives.
class CountingSteps {
public:
    CountingSteps() {
        stepsRan = {};
        qel::DenseLU::countSteps(countStep);
    }
    ~CountingSteps() { qel::DenseLU::countSteps(nullptr); }
    CountingSteps(const CountingSteps&) = delete;
    CountingSteps& operator=(const CountingSteps&) = delete;
};

// The loop that runs away under every solver beside a ladder of 500
// sections, the NewtonRaphson solver of the operating point at
// MaxIterations 5: every search is Newton's, and each of its iterations
// factorises a Jacobian of the ladder's size. However many searches run,
// and whatever their plain solves' MaxIterations, what they factorised and
// substituted, as it ran and priced here, is no more than the budget of
// the whole; nor are the Jacobians, at a third of the cube of the free
// unknowns each; and the budget binds here (without it the last search
// alone would run a hundred iterations). Beside 800 sections a share pays
// for a single iteration: the searches with shares are left out, and the
// solver's own search has the whole budget, which binds as well. The loop
// that closes its error too slowly for 1e-8 (beside 46 sections) has
// Newton's steps stop halving near its solution, and the check of the
// equations that then runs at every step builds and factorises a Jacobian
// of its own: those count too, within the shares of the searches that
// bind there. The solvers' own counts (iterations and every piece of
// every check) are held to what was charged as well. A second or two in
// the release build, where it runs alone: spending the budget is what it
// tests, and the sanitizers would take seconds.
TEST(OperatingPoint, TheWholeSearchKeepsToItsBudget) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "spends the whole search's budget: release build only";
#endif
    struct Case {
        int sections;
        const char* table;
        const char* tolerance;
        // The plain solve's own iterations (5) and the Jacobians of its
        // checks, and the refusal's measure of the error it left, are no
        // part of the search: the loop that runs away has its solve end
        // on its check (two), the slow one may check at every step too.
        // Each such Jacobian is allowed a factorisation and up to three
        // substitutions (the check of a solve that ran out substitutes its
        // correction and the reach's bound, then a row of J⁻¹).
        double outside;
        // What the budgets that bind let the searches spend: the whole
        // budget, or beside 46 sections the shares of the three searches
        // by Newton's method (its own, the limited one and the looser
        // tolerances' trial), each of which spends its own.
        double budgets;
    };
    constexpr double whole = qel::Circuit::stepping.mostWork;
    constexpr double shares = 3 * qel::Circuit::stepping.work;
    const Case cases[] = {{500, tableloop::runsAway, "1e-6", 5 + 2, whole},
                          {800, tableloop::runsAway, "1e-6", 5 + 2, whole},
                          {46, tableloop::closesSlowly, "1e-8", 5 + 5 + 3, shares}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.sections) + " sections, " + c.table);
        const std::string newton = triodestage::newtonSolver(c.tolerance, c.tolerance, 5, false);
        auto counting = std::make_shared<CountingTableAmps>();
        auto circuit = readCounting(
            tableloop::description(c.table, c.sections, startFromOperatingPoint(newton, newton), "CountingTableAmp"),
            counting);
        ASSERT_TRUE(circuit);
        {
            const CountingSteps counted;
            EXPECT_THROW(circuit->init(), QELException);
        }
        const qel::MNAContext& context = *circuit->getMNAContext();
        const auto free = static_cast<int32_t>(context.getSize() - context.getNumberOfFixedNodes());
        const double m = free;
        const double factorisation = m * m * m / 3;
        const double outside = c.outside * (factorisation + 3 * m * m);
        const double ran = stepsRan.priced(free);
        EXPECT_LE(ran, c.budgets + outside)
            << "factorisations and substitutions of the " << free << " free unknowns priced at " << ran
            << " multiply-adds: " << stepsRan.factorisations[free] << " factorisations, "
            << stepsRan.substitutions[free] << " substitutions";
        // Nothing else of the solvers' size ran: the other orders are A's
        // (the checks of the structure, before and after the searches).
        for (const auto& steps : {stepsRan.factorisations, stepsRan.substitutions})
            for (const auto& [order, count] : steps)
                EXPECT_TRUE(order == free || order == context.getSize()) << count << " steps of order " << order;
        EXPECT_LE(static_cast<double>(counting->jacobians), c.outside + c.budgets / factorisation)
            << counting->jacobians << " Jacobians";
        const double charged = circuit->getOperatingPointSearchWork();
        const double done = circuit->getOperatingPointSearchWorkDone();
        EXPECT_LE(done, charged) << done << " multiply-adds done, as the solvers count them";
        EXPECT_LE(charged, c.budgets) << charged << " multiply-adds charged";
        // The budget binds, and what ran is most of it.
        EXPECT_GT(charged, 0.9 * c.budgets) << charged << " multiply-adds charged";
        EXPECT_GT(ran, 0.4 * c.budgets) << ran << " multiply-adds ran";
    }
}

// The checks of the equations one solve makes, given an allowance of work
// (Solver::allowCheckWork) anywhere from none to more than they need, do
// no more than it pays for, by what ran priced here: a Jacobian built 2n² +
// 2000 (the point it is built at), a factorisation of the m free unknowns
// m³/3, a substitution m². The solve's own iterations are no part of it:
// each of Newton's builds a Jacobian, factorises and substitutes. The
// table loop that closes its error too slowly for 1e-8, beside a ladder
// that makes the free unknowns more than DenseLU::smallOrder: the solves
// run out and their checks take Newton's correction at their end, into
// the factors Newton's next step takes up, refined with its last ones
// (Accelerate), or with the factors of the check before (the other
// solvers). Any of these pieces that does not ask the allowance first
// makes the test fail: the factorisations, the first substitution, a
// refinement, a row of J⁻¹, the point.
TEST(OperatingPoint, EveryCheckKeepsToItsAllowance) {
    auto successive = [](const std::string& tolerance, int iterations) {
        return "<Solver Type=\"SuccessiveApproximations\"><Properties RelativeTollerance=\"" + tolerance +
               "\" AbsoluteTollerance=\"" + tolerance + "\" MaxIterations=\"" + std::to_string(iterations) +
               "\" InitialRelaxation=\"0.5\" MinRelaxation=\"0.05\" MaxRelaxation=\"1\" Growth=\"1.2\" "
               "Reduction=\"0.5\"/></Solver>";
    };
    const std::string solvers[] = {
        triodestage::newtonSolver("1e-8", "1e-8", 1, false), triodestage::newtonSolver("1e-8", "1e-8", 3, false),
        triodestage::newtonSolver("1e-8", "1e-8", 1, true),  triodestage::newtonSolver("1e-8", "1e-8", 3, true),
        triodestage::newtonSolver("1e-4", "1e-4", 2, true),  simplifiedNewton("1e-8", "1e-8", 40),
        simplifiedNewton("1e-4", "1e-4", 3),                 successive("1e-3", 1000)};
    for (const std::string& solverXml : solvers) {
        SCOPED_TRACE(solverXml);
        auto counting = std::make_shared<CountingTableAmps>();
        auto circuit = readCounting(tableloop::description(tableloop::closesSlowly, 30, startFromZero(solverXml),
                                                           "CountingTableAmp"),
                                    counting);
        ASSERT_TRUE(circuit);
        circuit->init();
        qel::Solver& solver = *circuit->getAnalysis()->solver;
        const qel::MNAContext& context = *circuit->getMNAContext();
        const double n = context.getSize();
        const auto free = static_cast<int32_t>(context.getSize() - context.getNumberOfFixedNodes());
        const double m = free;
        const double point = 2 * n * n + 2000;
        const bool newton = solverXml.find("NewtonRaphson") != std::string::npos;
        double most = 0;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        const double step = 2 * m * m;
#else
        const double step = m * m / 2;
#endif
        for (double allowance = 0; allowance < 6 * m * m * m; allowance += step) {
            Eigen::VectorXd x = Eigen::VectorXd::Zero(context.getSize());
            counting->jacobians = 0;
            {
                const CountingSteps counted;
                solver.allowCheckWork(allowance);
                solver.solve(x);
            }
            const double iterations = solver.getLastIterations();
            const double ran = static_cast<double>(counting->jacobians) * point + stepsRan.priced(free) -
                               (newton ? iterations * (point + m * m * m / 3 + m * m) : 0.0);
            most = std::max(most, ran);
            EXPECT_LE(ran, allowance) << "allowed " << allowance << ", the checks counted " << solver.getCheckWork()
                                      << "; " << counting->jacobians << " Jacobians, "
                                      << stepsRan.factorisations[free] << " factorisations, "
                                      << stepsRan.substitutions[free] << " substitutions, " << iterations
                                      << " iterations";
            if (ran > allowance) break;
        }
        solver.allowCheckWork(std::numeric_limits<double>::infinity());
        // A check ran, and did work that the allowances had to stop.
        EXPECT_GT(most, point) << "no check ran";
    }
}

} // namespace

namespace {

// The chains of triodestage for ngspice: the wired one (each plate lead a
// wire) or the capacitor-coupled one with its attenuators (with plate
// wires where wire is not empty).
std::string spiceChain(int count, const std::string& wire, bool coupled) {
    std::string netlist = "chain\n" + triodestage::spiceModels() + "VIN in 0 DC 0\nVS sup 0 DC 300\n";
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        const std::string input = i == 0 ? "in" : (coupled ? "n" : "p") + std::to_string(i - 1);
        const std::string plate = wire.empty() ? "p" + n : "a" + n;
        netlist += "CIN" + n + " " + input + " g" + n + " 22n\nRG" + n + " g" + n + " 0 1Meg\nRP" + n + " sup p" + n +
                   " 100k\nRK" + n + " k" + n + " 0 1.5k\n" + spiceTriodeOf(n, plate, "g" + n, "k" + n);
        if (coupled)
            netlist += "COUT" + n + " p" + n + " o" + n + " 100n\nRA" + n + " o" + n + " n" + n + " 90k\nRB" + n +
                       " n" + n + " 0 10k\n";
        if (!wire.empty()) netlist += "RW" + n + " p" + n + " a" + n + " " + wire + "\n";
    }
    return netlist;
}

// ngspice's .op of a chain: the first, the middle and the last plate
// resistor's node, by name.
std::map<std::string, double> spiceChainPlates(int count, const std::string& wire, bool coupled) {
    const ngspice::Result spice = ngspice::run(spiceChain(count, wire, coupled) + ".control\nop\nprint v(p0) v(p" +
                                               std::to_string(count / 2) + ") v(p" + std::to_string(count - 1) +
                                               ")\n.endc\n.end\n");
    EXPECT_TRUE(spice.ran) << spice.log;
    EXPECT_EQ(spice.printed.size(), 3u) << spice.log;
    std::map<std::string, double> plates;
    for (const auto& [name, value] : spice.printed) plates[name.substr(2, name.size() - 3)] = value;
    return plates;
}

// Chains whose operating point only Newton's method finds within the
// search's budget (the secant steps of simplified Newton stall, fixed-point
// steps never meet their equations): each search has a budget of its own,
// so Newton's method seeks what the solver's own search misses, and every
// chain builds from the operating point under every solver with its plates
// where ngspice puts them. The longest chains take seconds under the
// sanitizers, and run in the release build alone.
TEST(OperatingPoint, ChainsBuildUnderEverySolverAtNgspicesPlates) {
    if (!ngspice::available()) GTEST_FAIL() << "ngspice is not installed (scripts/setup installs it)";
    const std::string newton = triodestage::newtonSolver("1e-6", "1e-6", 20, false);
    const std::string dcSolvers[] = {
        newton, simplifiedNewton("1e-6", "1e-6", 20), successiveApproximations(100),
        "<Solver Type=\"NewtonRaphson\"><Properties RelativeTollerance=\"1e-6\" AbsoluteTollerance=\"1e-6\" "
        "MaxIterations=\"1000\" FixedPointSteps=\"1000\"/></Solver>"};
    struct Chain {
        int stages;
        bool coupled;
    };
    std::vector<Chain> chains = {{18, false}};
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    chains.push_back({40, false});
    chains.push_back({80, true});
#endif
    for (const Chain& chain : chains) {
        const std::map<std::string, double> plates = spiceChainPlates(chain.stages, chain.coupled ? "" : "1",
                                                                      chain.coupled);
        ASSERT_EQ(plates.size(), 3u);
        for (const std::string& dcSolver : dcSolvers) {
            SCOPED_TRACE(std::to_string(chain.stages) + (chain.coupled ? " coupled stages, " : " wired stages, ") +
                         dcSolver);
            const std::string analysisXml = triodestage::analysis(newton, dcSolver);
            auto circuit = readCircuit(chain.coupled ? triodestage::coupledChain(chain.stages, analysisXml)
                                                     : triodestage::wiredChain(chain.stages, analysisXml, "1"));
            if (!initialised(*circuit)) continue;
            const qel::MNAContext& context = *circuit->getMNAContext();
            for (const auto& [node, reference] : plates)
                EXPECT_NEAR(context.getSolution()[context.getNodeIndex(node)], reference, 1e-3 * reference) << node;
        }
    }
}

// A long chain of capacitor-coupled stages with micro-ohm plate wires:
// Newton's method finds its operating point from zero, but the steps of
// simplified Newton and of successive approximations stall, and the
// fallback must run what NewtonRaphson runs (its plain solve from zero
// first) within a budget that an iteration's cost at this size affords.
// At 140 stages a share of the budget pays for a single Newton iteration:
// the whole budget must go to the search that can find it, whether the
// solver of the operating point takes one Newton step (its own search is
// then that search) or never meets its equations (fixed-point steps, as
// simplified Newton's stalling steps: the search as NewtonRaphson follows).
// Under the sanitizers a shorter chain keeps the suite's time in bounds.
TEST(OperatingPoint, LongWiredCoupledChainBuildsUnderEverySolver) {
    if (!ngspice::available()) GTEST_FAIL() << "ngspice is not installed (scripts/setup installs it)";
    const std::string newton = triodestage::newtonSolver("1e-6", "1e-6", 20, false);
    const std::string oneStep = triodestage::newtonSolver("1e-6", "1e-6", 1, false);
    const std::string simplified = simplifiedNewton("1e-6", "1e-6", 20);
    const std::string fixedPoint =
        "<Solver Type=\"NewtonRaphson\"><Properties RelativeTollerance=\"1e-6\" AbsoluteTollerance=\"1e-6\" "
        "MaxIterations=\"1000\" FixedPointSteps=\"1000\"/></Solver>";
    struct Chain {
        int stages;
        std::vector<std::string> dcSolvers;
    };
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const std::vector<Chain> chains = {{30, {newton, oneStep, simplified, successiveApproximations(100)}}};
#else
    const std::vector<Chain> chains = {{120, {newton, oneStep, simplified, successiveApproximations(100)}},
                                       {140, {oneStep, fixedPoint}}};
#endif
    for (const Chain& chain : chains) {
        const std::map<std::string, double> plates = spiceChainPlates(chain.stages, "1e-6", true);
        ASSERT_EQ(plates.size(), 3u);
        for (const std::string& dcSolver : chain.dcSolvers) {
            SCOPED_TRACE(std::to_string(chain.stages) + " stages, " + dcSolver);
            auto circuit = readCircuit(
                triodestage::coupledChain(chain.stages, triodestage::analysis(newton, dcSolver), "1e-6"));
            if (!initialised(*circuit)) continue;
            const qel::MNAContext& context = *circuit->getMNAContext();
            for (const auto& [node, reference] : plates)
                EXPECT_NEAR(context.getSolution()[context.getNodeIndex(node)], reference, 1e-3 * reference) << node;
        }
    }
}

// Over seeded random chains, tolerances and iteration limits: wherever the
// NewtonRaphson solver with the same tolerances and MaxIterations finds the
// operating point, every other solver of the operating point finds it too,
// within four times the tolerances of Newton's, or 0.01 % beside micro-ohm
// wires, whose rounding reaches the plates by millivolts.
TEST(OperatingPoint, WhatNewtonRaphsonFindsEverySolverFinds) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    constexpr int histories = 8;
#else
    constexpr int histories = 40;
#endif
    std::mt19937 random(65);
    const char* wires[] = {"", "1e-6", "1e-3", "1"};
    const char* tolerances[] = {"1e-6", "1e-4", "1e-3"};
    int compared = 0;
    for (int history = 0; history < histories; ++history) {
        const int stages = std::uniform_int_distribution<int>(1, 6)(random);
        const std::string wire = wires[std::uniform_int_distribution<int>(0, 3)(random)];
        const std::string tolerance = tolerances[std::uniform_int_distribution<int>(0, 2)(random)];
        const int iterations = std::uniform_int_distribution<int>(1, 30)(random);
        const int kind = std::uniform_int_distribution<int>(0, 2)(random);
        const std::string limits = "RelativeTollerance=\"" + tolerance + "\" AbsoluteTollerance=\"" + tolerance +
                                   "\" MaxIterations=\"" + std::to_string(iterations) + "\"";
        const std::string others[] = {
            "<Solver Type=\"SimplifiedNewton\"><Properties " + limits + "/></Solver>",
            "<Solver Type=\"SuccessiveApproximations\"><Properties " + limits +
                " InitialRelaxation=\"0.5\" MinRelaxation=\"0.05\" MaxRelaxation=\"1\" Growth=\"1.2\" "
                "Reduction=\"0.5\"/></Solver>",
            "<Solver Type=\"NewtonRaphson\"><Properties " + limits + " FixedPointSteps=\"" +
                std::to_string(iterations) + "\"/></Solver>"};
        const std::string newton = "<Solver Type=\"NewtonRaphson\"><Properties " + limits + "/></Solver>";
        auto build = [&](const std::string& dcSolver) {
            auto circuit = readCircuit(triodestage::coupledChain(
                stages, triodestage::analysis(triodestage::newtonSolver("1e-6", "1e-6", 20, false), dcSolver),
                wire));
            try {
                circuit->init();
            } catch (const QELException&) {
                return std::shared_ptr<qel::Circuit>();
            }
            return circuit;
        };
        SCOPED_TRACE(std::to_string(stages) + " stages, wire \"" + wire + "\", " + others[kind]);
        const auto reference = build(newton);
        if (!reference) continue;
        const auto other = build(others[kind]);
        ASSERT_TRUE(other) << "refused where NewtonRaphson builds";
        ++compared;
        const Eigen::VectorXd& expected = reference->getMNAContext()->getSolution();
        const Eigen::VectorXd& found = other->getMNAContext()->getSolution();
        const double allowed = std::max(4 * std::stod(tolerance), 1e-4);
        for (Eigen::Index i = 0; i < expected.size(); ++i)
            EXPECT_NEAR(found[i], expected[i], allowed * (std::fabs(expected[i]) + 1)) << "unknown " << i;
    }
    EXPECT_GT(compared, histories / 2);
}

// A 12AY7 common-cathode stage whose plate drives a JJEL34 cathode
// follower's grid directly: from zero Newton's steps overshoot by
// kilovolts (the pentode's current with its grid far above its cathode),
// and neither Newton's method nor its search finds the operating point;
// with limited steps it does, under every solver of the operating point,
// where ngspice's .op puts it, and the circuit runs from there.
TEST(OperatingPoint, TriodeIntoPentodeFollowerFindsNgspicesOperatingPoint) {
    if (!ngspice::available()) GTEST_FAIL() << "ngspice is not installed (scripts/setup installs it)";
    HardStage stage{"12AY7 into a JJEL34 follower", "", "", {"p1", "k2", "s2"}};
    stage.elements =
        element("Battery", "VS", {"sup", "GND"}, "Voltage=\"300\"") +
        element("Capacitor", "CIN", {"in", "g1"}, "Capacitance=\"22e-9\"") +
        element("Resistor", "RG1", {"g1", "GND"}, "Resistance=\"1e6\"") +
        element("Resistor", "RP1", {"sup", "p1"}, "Resistance=\"100e3\"") +
        element("Resistor", "RK1", {"k1", "GND"}, "Resistance=\"1500\"") +
        element("Capacitor", "CK1", {"k1", "GND"}, "Capacitance=\"22e-6\"") +
        element("Triode", "V1", {"p1", "g1", "k1"}, "Type=\"12AY7\" DoNotInterpolate=\"true\"") +
        element("Resistor", "RS2", {"sup", "s2"}, "Resistance=\"1000\"") +
        element("Pentode", "V2", {"sup", "s2", "p1", "k2"}, "Type=\"JJEL34\"") +
        element("Resistor", "RK2", {"k2", "GND"}, "Resistance=\"4700\"") +
        element("Capacitor", "CO", {"k2", "o"}, "Capacitance=\"220e-6\"") +
        element("Resistor", "RL", {"o", "GND"}, "Resistance=\"16\"");
    const ngspice::Result spice = ngspice::run(
        "12AY7 into JJEL34\n"
        ".func vgc(vgk) = min(vgk, 8)\n.func vpc(vpk) = min(vpk, 400)\n"
        ".func e1(vgk, vpk) = (vpc(vpk)/409.96)*ln(1+exp(409.96*(vgc(vgk)/sqrt(vpc(vpk)*vpc(vpk)+300)+1/44.16)))\n"
        ".func ia(vgk, vpk) = (vpk > 0 && vgk >= -11) ? 2*pwr(max(e1(vgk,vpk),0),1.113)/1192.4 : 0\n"
        ".func ig(vgk) = (vgk+0.53 >= 0) ? 3.14e-4*pwr(min(vgk+0.53, 8),3) : 0\n"
        ".func pe1(vgk, vsk) = (vsk/51.85)*ln(1+exp(51.85*(1/11.5+vgk/vsk)))\n"
        ".func pia(vgk, vpk, vsk) = 2*pwr(max(pe1(vgk,max(vsk,1e-3)),0),1.35)/650.2*atan(vpk/25.4)\n"
        ".func pis(vgk, vsk) = pwr(max(vgk+vsk/11.5,0),1.5)/6000\n"
        "VIN in 0 DC 0\nVS sup 0 DC 300\nCIN in g1 22n\nRG1 g1 0 1Meg\nRP1 sup p1 100k\nRK1 k1 0 1.5k\n"
        "CK1 k1 0 22u\nBA1 p1 k1 I = ia(V(g1,k1), V(p1,k1))\nBG1 g1 k1 I = ig(V(g1,k1))\nRS2 sup s2 1k\n"
        "BA2 sup k2 I = pia(V(p1,k2), V(sup,k2), V(s2,k2))\nBS2 s2 k2 I = pis(V(p1,k2), V(s2,k2))\n"
        "BG2 p1 k2 I = ig(V(p1,k2))\nRK2 k2 0 4.7k\nCO k2 o 220u\nRL o 0 16\n"
        ".control\nop\nprint v(p1) v(k2) v(s2)\n.endc\n.end\n");
    ASSERT_TRUE(spice.ran) << spice.log;
    for (const std::string dcSolver : {"NewtonRaphson", "SimplifiedNewton", "SuccessiveApproximations"})
        for (const std::string tolerance : {"1e-6", "1e-3"}) {
            SCOPED_TRACE(dcSolver + " at " + tolerance);
            auto circuit = readCircuit(stageDescription(
                stage, startFromOperatingPoint(solverOf(dcSolver, "", tolerance), solverOf("NewtonRaphson"))));
            try {
                ready(circuit, 480);
            } catch (const QELException& e) {
                ADD_FAILURE() << e.getMessage();
                continue;
            }
            const qel::MNAContext& context = *circuit->getMNAContext();
            for (const std::string& node : stage.nodes) {
                const double reference = spice.printed.at("v(" + node + ")");
                EXPECT_NEAR(context.getSolution()[context.getNodeIndex(node)], reference, 1e-3 * reference) << node;
            }
            run(*circuit, std::vector<float>(480, 0.0f));
            EXPECT_EQ(circuit->getDroppedSamples(), 0u);
            EXPECT_EQ(circuit->getUnconvergedSamples(), 0u);
        }
}

} // namespace
