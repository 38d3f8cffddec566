// Whether the count of unconverged samples tells the truth both ways. Each
// sample a circuit solves is judged on its own against the root of the very
// equations it solved (its inputs, its capacitors' histories): the test
// finds that root by Newton's method of its own, with residuals summed in
// long double, so that a micro-ohm wire's terms of 10^8 A hide nothing of
// it. A sample off by more than four times its tolerance must be counted;
// one within its tolerance must not.

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "engine/circuit/Analysis.h"
#include "engine/circuit/Circuit.h"
#include "engine/circuit/MNAContext.h"
#include "tests/engine/circuit/CircuitTestSupport.h"
#include "tests/engine/circuit/PentodeStage.h"
#include "tests/engine/circuit/TriodeStage.h"

namespace {

using circuittest::element;

// A circuit of the table: its elements after the input source VIN at node
// "in", whether it starts from rest (else from the operating point by
// Newton's method), and its drive, volts of a 1 kHz sine at 48 kHz.
struct Stage {
    const char* label;
    std::string elements;
    bool fromRest;
    double drive;
};

std::string triode(const std::string& name, const std::string& plate, const std::string& grid,
                   const std::string& cathode) {
    return element("Triode", name, {plate, grid, cathode}, "Type=\"12AX7\" DoNotInterpolate=\"true\"");
}

// Three capacitor-coupled 12AX7 stages; the second's grid behind 470 kΩ,
// its cathode resistor of 2.7 kΩ bypassed by 1 µF; out through 22 nF into
// 1 MΩ.
Stage threeStageChain() {
    return {"three coupled stages",
            element("Battery", "VS", {"sup", "GND"}, "Voltage=\"300\"") +
                element("Capacitor", "CIN1", {"in", "g1"}, "Capacitance=\"22e-9\"") +
                element("Resistor", "RG1", {"g1", "GND"}, "Resistance=\"1e6\"") +
                element("Resistor", "RP1", {"sup", "p1"}, "Resistance=\"100e3\"") +
                element("Resistor", "RK1", {"k1", "GND"}, "Resistance=\"1500\"") + triode("V1", "p1", "g1", "k1") +
                element("Capacitor", "CC1", {"p1", "c1"}, "Capacitance=\"22e-9\"") +
                element("Resistor", "RL1", {"c1", "GND"}, "Resistance=\"1e6\"") +
                element("Resistor", "RS2", {"c1", "g2"}, "Resistance=\"470e3\"") +
                element("Resistor", "RP2", {"sup", "p2"}, "Resistance=\"100e3\"") +
                element("Resistor", "RK2", {"k2", "GND"}, "Resistance=\"2700\"") +
                element("Capacitor", "CK2", {"k2", "GND"}, "Capacitance=\"1e-6\"") + triode("V2", "p2", "g2", "k2") +
                element("Capacitor", "CC2", {"p2", "g3"}, "Capacitance=\"22e-9\"") +
                element("Resistor", "RG3", {"g3", "GND"}, "Resistance=\"1e6\"") +
                element("Resistor", "RP3", {"sup", "p3"}, "Resistance=\"100e3\"") +
                element("Resistor", "RK3", {"k3", "GND"}, "Resistance=\"1500\"") + triode("V3", "p3", "g3", "k3") +
                element("Capacitor", "COUT", {"p3", "out"}, "Capacitance=\"22e-9\"") +
                element("Resistor", "RL", {"out", "GND"}, "Resistance=\"1e6\""),
            false, 1.0};
}

Stage wiredIntoGigaohm() {
    return {"1 uOhm plate wire into 100 nF and 1 GOhm",
            element("Battery", "VS", {"sup", "GND"}, "Voltage=\"300\"") + triodestage::wiredElements("1e-6", "1e6") +
                element("Capacitor", "COUT", {"p", "out"}, "Capacitance=\"100e-9\"") +
                element("Resistor", "RL", {"out", "GND"}, "Resistance=\"1e9\""),
            false, 0.0};
}

Stage gridLeakBiased() {
    return {"grid-leak bias: 10 MOhm, cathode grounded",
            element("Capacitor", "CIN", {"in", "g"}, "Capacitance=\"22e-9\"") +
                element("Resistor", "RG", {"g", "GND"}, "Resistance=\"10e6\"") +
                element("Battery", "VS", {"sup", "GND"}, "Voltage=\"300\"") +
                element("Resistor", "RP", {"sup", "p"}, "Resistance=\"100e3\"") + triode("V1", "p", "g", "GND") +
                element("Capacitor", "COUT", {"p", "out"}, "Capacitance=\"100e-9\"") +
                element("Resistor", "RL", {"out", "GND"}, "Resistance=\"1e6\""),
            false, 1.0};
}

Stage unbypassedFromRest() {
    std::string xml = triodestage::elements(false, true);
    // The input source comes with the table's own.
    xml = xml.substr(xml.find("</Element>") + 10);
    return {"the unbypassed stage from rest", xml, true, 0.0};
}

Stage pentodeStage() { return {"JJEL34 stage", pentodestage::elements(), false, 10.0}; }

std::string tolerances(double tolerance) {
    char text[32];
    std::snprintf(text, sizeof(text), "%g", tolerance);
    return std::string("RelativeTollerance=\"") + text + "\" AbsoluteTollerance=\"" + text + "\"";
}

std::string solverXml(const std::string& type, double tolerance, int iterations, const std::string& extra = "") {
    std::string xml = "<Solver Type=\"" + type + "\"><Properties " + tolerances(tolerance) + " MaxIterations=\"" +
                      std::to_string(iterations) + "\"" + extra;
    if (type == "SuccessiveApproximations")
        xml += " InitialRelaxation=\"0.5\" MinRelaxation=\"0.05\" MaxRelaxation=\"1\" Growth=\"1.2\" "
               "Reduction=\"0.5\"";
    return xml + "/></Solver>";
}

std::string description(const Stage& stage, const std::string& solver, double tolerance) {
    using namespace circuittest;
    const std::string start = stage.fromRest ? "<InitialCondition Type=\"Zero\"/>"
                                             : "<InitialCondition Type=\"OperatingPoint\">" +
                                                   solverXml("NewtonRaphson", tolerance, 200) + "</InitialCondition>";
    return systemXml(circuitGraph("Stage", systemInputs(1) +
                                               element("VoltageInputSource", "VIN", {"in", "GND"}, "InputNumber=\"0\"") +
                                               stage.elements + outputs({"in"}) + "<Analysis Type=\"AC\">" + start +
                                               solver + "</Analysis>"));
}

// The root of the equations A·x = b(x) that the context holds now (a
// sample's inputs and capacitor histories) into x, each unknown to within
// a hundredth of its tolerance, by Newton's method from start: full steps,
// and where they do not get there, steps of at most 10 V. Each residual
// is summed as exactly as its terms are: every product A_ij·x_j split into
// its double and that double's rounding error, the terms added in long
// double with the error of each addition kept (Neumaier). In double,
// rounding alone moves the root of a stage with a micro-ohm plate wire by
// millivolts (its terms of 10^8 A). The tubes start afresh and their
// estimate states are put back, so that the circuit runs on as if never
// asked. False where it is not found.
bool findRoot(qel::MNAContext& context, const Eigen::VectorXd& start, Eigen::VectorXd& x,
              const Eigen::VectorXd& tolerance) {
    const Eigen::MatrixXd& a = context.getLinearMatrix();
    const Eigen::Index n = start.size();
    Eigen::VectorXd b(n);
    Eigen::VectorXd residual(n);
    context.keepEstimateStates();
    bool found = false;
    const struct {
        double limit;
        int iterations;
    } searches[] = {{std::numeric_limits<double>::infinity(), 50}, {10.0, 1000}};
    for (const auto& [limit, iterations] : searches) {
        context.forgetEstimateStates();
        x = start;
        for (int k = 0; k < iterations && !found; ++k) {
            context.buildRhs(x, b);
            for (Eigen::Index i = 0; i < n; ++i) {
                long double sum = 0;
                long double lost = 0;
                const auto add = [&](long double term) {
                    const long double next = sum + term;
                    lost += std::fabs(sum) >= std::fabs(term) ? (sum - next) + term : (term - next) + sum;
                    sum = next;
                };
                add(-b[i]);
                for (Eigen::Index j = 0; j < n; ++j) {
                    const double product = a(i, j) * x[j];
                    add(product);
                    add(std::fma(a(i, j), x[j], -product));
                }
                residual[i] = static_cast<double>(sum + lost);
            }
            Eigen::VectorXd step = context.buildJacobian(x).partialPivLu().solve(residual);
            if (!step.allFinite()) break;
            const double largest = step.cwiseAbs().maxCoeff();
            if (largest > limit) step *= limit / largest;
            x -= step;
            found = largest <= limit && (step.cwiseAbs().array() <= tolerance.array() / 100).all();
        }
        if (found) break;
    }
    context.restoreEstimateStates();
    return found;
}

// How far rounding alone reaches each unknown of a solve that ended at x:
// Σ_j |J⁻¹_ij|·16ε·(|b_j| + Σ_k |A_jk·x_k|), what the count allows beyond
// the tolerance.
Eigen::VectorXd roundingReach(qel::MNAContext& context, const Eigen::VectorXd& solution) {
    const Eigen::MatrixXd& a = context.getLinearMatrix();
    Eigen::VectorXd x = solution;
    Eigen::VectorXd b(x.size());
    context.keepEstimateStates();
    context.buildRhs(x, b);
    const Eigen::VectorXd terms = b.cwiseAbs() + a.cwiseAbs() * x.cwiseAbs();
    const Eigen::MatrixXd inverse = context.buildJacobian(x).inverse();
    context.restoreEstimateStates();
    return inverse.cwiseAbs() * (16.0 * std::numeric_limits<double>::epsilon() * terms);
}

// A row of the table: a circuit, its per-sample solver and the tolerances
// (relative and absolute alike) of that solver and of the operating point.
struct Case {
    Stage stage;
    std::string solver;
    double tolerance;
};

// Samples off by more than four times their tolerance, within it, and in
// between; of each, how many were counted unconverged.
struct Tally {
    uint64_t off = 0, offCounted = 0;
    uint64_t within = 0, withinCounted = 0;
    uint64_t between = 0, betweenCounted = 0;
    uint64_t unfound = 0;
};

std::string successive(double tolerance, int iterations) {
    return solverXml("SuccessiveApproximations", tolerance, iterations);
}

std::string simplified(double tolerance, int iterations) {
    return solverXml("SimplifiedNewton", tolerance, iterations);
}

std::string newton(double tolerance, int iterations, const std::string& extra = "") {
    return solverXml("NewtonRaphson", tolerance, iterations, extra);
}

} // namespace

// Each sample of each row is judged by every unknown (node voltages and
// branch currents): off where one lies farther from the root than four
// times its tolerance, 4·(T·|root| + T), plus twice what rounding alone
// reaches it (the count allows that reach, and its own Newton correction
// carries as much rounding); within where every one lies within its
// tolerance. Every sample off is counted, but for a hundredth; none within
// is. The rows: the three capacitor-coupled stages driven hard (successive
// approximations at 40 iterations leave many samples far off; three Newton
// steps leave plates that the last step doubled, which a tube's limit
// moves when the equations are checked), the micro-ohm plate wire into
// 1 GΩ in silence, the grid-leak-biased stage (down to a ten-thousandth,
// where a few samples end four tolerances off), the unbypassed stage from
// rest, the pentode stage at a thousandth; each under solvers that meet
// their tolerances and under ones that cannot.
TEST(UnconvergedCount, CountsTheSamplesOffAndOnlyThose) {
    // A twentieth of a second; a hundredth under the sanitizers, which run
    // the solvers some forty times slower.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    constexpr size_t samples = 480;
#else
    constexpr size_t samples = 2400;
#endif
    const Stage chain = threeStageChain();
    const Stage wired = wiredIntoGigaohm();
    const Stage gridLeak = gridLeakBiased();
    const Stage fromRest = unbypassedFromRest();
    const Stage pentode = pentodeStage();
    const Case cases[] = {
        {chain, successive(1e-6, 40), 1e-6},
        {chain, successive(1e-3, 200), 1e-3},
        {chain, newton(1e-3, 3), 1e-3},
        {wired, successive(1e-3, 200), 1e-3},
        {wired, simplified(1e-6, 20), 1e-6},
        {gridLeak, successive(1e-6, 200), 1e-6},
        {gridLeak, successive(1e-4, 40), 1e-4},
        {gridLeak, simplified(1e-4, 20), 1e-4},
        {gridLeak, newton(1e-3, 2), 1e-3},
        {fromRest, successive(1e-6, 40), 1e-6},
        {fromRest, newton(1e-6, 3), 1e-6},
        {fromRest, simplified(1e-3, 20), 1e-3},
        {pentode, successive(1e-3, 40), 1e-3},
        {pentode, newton(1e-3, 2), 1e-3},
        {pentode, simplified(1e-3, 20), 1e-3},
        {pentode, newton(1e-3, 40, " FixedPointSteps=\"40\""), 1e-3},
    };
    for (const Case& c : cases) {
        const std::string label = std::string(c.stage.label) + ", " + c.solver;
        SCOPED_TRACE(label);
        auto tested = circuittest::ready(circuittest::readCircuit(description(c.stage, c.solver, c.tolerance)), 1);
        qel::MNAContext& context = *tested->getMNAContext();
        const Eigen::Index unknowns = context.getSize() - context.getNumberOfFixedNodes();
        Tally tally;
        Eigen::VectorXd previous;
        Eigen::VectorXd root;
        for (size_t n = 0; n < samples; ++n) {
            const float in =
                static_cast<float>(c.stage.drive * std::sin(2.0 * std::numbers::pi * static_cast<double>(n) / 48.0));
            const std::vector<const float*> inputs{&in};
            previous = context.getSolution();
            const uint64_t before = tested->getUnconvergedSamples();
            tested->process(inputs, 1);
            const bool counted = tested->getUnconvergedSamples() > before;
            const Eigen::VectorXd& y = context.getSolution();
            if (!findRoot(context, previous, root, (c.tolerance * y.cwiseAbs()).array() + c.tolerance)) {
                ++tally.unfound;
                continue;
            }
            const Eigen::ArrayXd tolerance = (c.tolerance * root.head(unknowns).cwiseAbs()).array() + c.tolerance;
            const Eigen::ArrayXd error = (y - root).head(unknowns).cwiseAbs().array();
            bool off = false;
            if ((error > 4 * tolerance).any())
                off = (error > 4 * tolerance + 2 * roundingReach(context, y).head(unknowns).array()).any();
            if (off) {
                ++tally.off;
                tally.offCounted += counted;
            } else if ((error <= tolerance).all()) {
                ++tally.within;
                tally.withinCounted += counted;
            } else {
                ++tally.between;
                tally.betweenCounted += counted;
            }
        }
        std::cout << label << ": " << tally.off << " off (" << tally.offCounted << " counted), " << tally.within
                  << " within (" << tally.withinCounted << " counted), " << tally.between << " between ("
                  << tally.betweenCounted << " counted)\n";
        EXPECT_EQ(tested->getDroppedSamples(), 0u);
        EXPECT_EQ(tally.unfound, 0u);
        // A row judges most of its samples one way or the other.
        EXPECT_GT(tally.off + tally.within, samples / 2);
        EXPECT_GE(tally.offCounted, tally.off - tally.off / 100);
        EXPECT_EQ(tally.withinCounted, 0u);
    }
}
