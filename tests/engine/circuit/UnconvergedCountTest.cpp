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
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "engine/circuit/Analysis.h"
#include "engine/circuit/Circuit.h"
#include "engine/circuit/MNAContext.h"
#include "engine/circuit/Solver.h"
#include "tests/engine/circuit/CircuitTestSupport.h"
#include "tests/engine/circuit/PentodeStage.h"
#include "tests/engine/circuit/TriodeStage.h"

namespace {

using circuittest::element;

// The sanitizers run the solvers some forty times slower: the tables run
// shorter under them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

// A circuit of the table: its elements after the input source VIN at node
// "in", whether it starts from rest (else from the operating point by
// Newton's method), and its drive, volts of a 1 kHz sine at 48 kHz (or of
// a square wave of that period, the drive's sign first).
struct Stage {
    std::string label;
    std::string elements;
    bool fromRest;
    double drive;
    bool square = false;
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

std::string tolerances(double relative, double absolute) {
    char text[80];
    std::snprintf(text, sizeof(text), "RelativeTollerance=\"%g\" AbsoluteTollerance=\"%g\"", relative, absolute);
    return text;
}

// Successive approximations' relaxation, as the tables give it.
const std::string usualRelaxation =
    " InitialRelaxation=\"0.5\" MinRelaxation=\"0.05\" MaxRelaxation=\"1\" Growth=\"1.2\" Reduction=\"0.5\"";

// The absolute tolerance the relative one where not given; successive
// approximations take the usual relaxation where extra gives none.
std::string solverXml(const std::string& type, double tolerance, int iterations, const std::string& extra = "",
                      double absolute = 0) {
    std::string xml = "<Solver Type=\"" + type + "\"><Properties " +
                      tolerances(tolerance, absolute > 0 ? absolute : tolerance) + " MaxIterations=\"" +
                      std::to_string(iterations) + "\"" + extra;
    if (type == "SuccessiveApproximations" && extra.find("Relaxation") == std::string::npos) xml += usualRelaxation;
    return xml + "/></Solver>";
}

// The operating point by Newton's method at operatingTolerance.
std::string description(const Stage& stage, const std::string& solver, double operatingTolerance) {
    using namespace circuittest;
    const std::string start = stage.fromRest ? "<InitialCondition Type=\"Zero\"/>"
                                             : "<InitialCondition Type=\"OperatingPoint\">" +
                                                   solverXml("NewtonRaphson", operatingTolerance, 200) +
                                                   "</InitialCondition>";
    return systemXml(circuitGraph("Stage", systemInputs(1) +
                                               element("VoltageInputSource", "VIN", {"in", "GND"}, "InputNumber=\"0\"") +
                                               stage.elements + outputs({"in"}) + "<Analysis Type=\"AC\">" + start +
                                               solver + "</Analysis>"));
}

// The root of the equations A·x = b(x) that the context holds now (a
// sample's inputs and capacitor histories) into x, each unknown to within
// a hundredth of its tolerance, by Newton's method from start: full steps,
// and where they do not get there, steps of at most 10 V; where neither
// gets there, such steps with b and J asked at a copy of each iterate with
// no step limit, so that a plate below its cathode (which the tube takes
// at its cathode's voltage and writes back) stays where the step put it.
// A step is short enough only where the step of the equations' own slopes
// (MNAContext::setFlatBelowCathode) is too: beyond a tube's clamp the slope
// it answers steers the steps back, and a short step along it may lie
// hundreds of volts from the root. Each residual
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
    Eigen::VectorXd at(n);
    const struct {
        double limit;
        int iterations;
        bool copy;
    } searches[] = {{std::numeric_limits<double>::infinity(), 50, false}, {10.0, 1000, false}, {10.0, 1000, true}};
    for (const auto& [limit, iterations, copy] : searches) {
        context.forgetEstimateStates();
        x = start;
        for (int k = 0; k < iterations && !found; ++k) {
            Eigen::VectorXd& asked = copy ? at : x;
            if (copy) {
                at = x;
                context.forgetEstimateStates();
            }
            context.buildRhs(asked, b);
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
            Eigen::VectorXd step = context.buildJacobian(asked).partialPivLu().solve(residual);
            if (!step.allFinite()) break;
            const auto small = [&](const Eigen::VectorXd& s) {
                return (s.cwiseAbs().array() <= tolerance.array() / 100).all();
            };
            // A tube's slope beyond a clamp steers the steps back but is not
            // the current's: there a short step says nothing of the root,
            // and the step of the equations' own slopes decides.
            if (small(step)) {
                context.setFlatBelowCathode(true);
                const uint64_t flattened = context.getFlattened();
                const Eigen::MatrixXd& own = context.buildJacobian(asked);
                context.setFlatBelowCathode(false);
                if (context.getFlattened() != flattened) {
                    const Eigen::VectorXd ownStep = own.partialPivLu().solve(residual);
                    if (ownStep.allFinite() && !small(ownStep)) step = ownStep;
                }
            }
            const double largest = step.cwiseAbs().maxCoeff();
            if (largest > limit) step *= limit / largest;
            x -= step;
            found = largest <= limit && small(step);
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

// A solver's tolerances: the absolute one the relative one where not given.
struct Tolerances {
    double relative;
    double absolute = 0;
    double of(double value) const { return relative * std::fabs(value) + (absolute > 0 ? absolute : relative); }
};

// Samples off by more than four times their tolerance, within it, and in
// between; of each, how many were counted unconverged; how far the
// farthest of the off samples left uncounted lay from its root, volts or
// amperes.
struct Tally {
    uint64_t off = 0, offCounted = 0;
    uint64_t within = 0, withinCounted = 0;
    uint64_t between = 0, betweenCounted = 0;
    uint64_t unfound = 0;
    uint64_t dropped = 0;
    double farthestUncounted = 0;
    // FNV-1a of every sample's solution, bit for bit.
    uint64_t hash = 14695981039346656037ull;
};

std::string successive(double tolerance, int iterations, double absolute = 0, const std::string& extra = "") {
    return solverXml("SuccessiveApproximations", tolerance, iterations, extra, absolute);
}

std::string simplified(double tolerance, int iterations, double absolute = 0) {
    return solverXml("SimplifiedNewton", tolerance, iterations, "", absolute);
}

std::string newton(double tolerance, int iterations, const std::string& extra = "", double absolute = 0) {
    return solverXml("NewtonRaphson", tolerance, iterations, extra, absolute);
}

// Runs the stage under the solver for `samples` samples of its drive and
// judges each by every unknown (node voltages and branch currents): off
// where one lies farther from the root than four times its tolerance,
// 4·(T·|root| + T), plus twice what rounding alone reaches it (the count
// allows that reach, and its own Newton correction carries as much
// rounding); within where every one lies within its tolerance. The first
// `settled` samples run unjudged.
Tally judgeSamples(const Stage& stage, const std::string& solver, Tolerances tolerance, double operatingTolerance,
                   size_t samples, size_t settled = 0) {
    auto tested = circuittest::ready(circuittest::readCircuit(description(stage, solver, operatingTolerance)), 1);
    qel::MNAContext& context = *tested->getMNAContext();
    const Eigen::Index unknowns = context.getSize() - context.getNumberOfFixedNodes();
    Tally tally;
    Eigen::VectorXd previous;
    Eigen::VectorXd root;
    for (size_t n = 0; n < settled + samples; ++n) {
        const double phase = std::sin(2.0 * std::numbers::pi * static_cast<double>(n) / 48.0);
        const float in = static_cast<float>(stage.drive * (stage.square ? (phase >= 0 ? 1.0 : -1.0) : phase));
        const std::vector<const float*> inputs{&in};
        if (n < settled) {
            tested->process(inputs, 1);
            continue;
        }
        previous = context.getSolution();
        const uint64_t before = tested->getUnconvergedSamples();
        const uint64_t droppedBefore = tested->getDroppedSamples();
        tested->process(inputs, 1);
        const bool counted = tested->getUnconvergedSamples() > before;
        // A dropped sample is counted apart, and its solution is the one before.
        if (tested->getDroppedSamples() > droppedBefore) {
            ++tally.dropped;
            continue;
        }
        const Eigen::VectorXd& y = context.getSolution();
        for (Eigen::Index i = 0; i < y.size(); ++i) {
            uint64_t bits = 0;
            std::memcpy(&bits, &y[i], sizeof(bits));
            tally.hash = (tally.hash ^ bits) * 1099511628211ull;
        }
        if (!findRoot(context, previous, root, y.unaryExpr([&](double v) { return tolerance.of(v); }))) {
            ++tally.unfound;
            continue;
        }
        const Eigen::ArrayXd allowed = root.head(unknowns).unaryExpr([&](double v) { return tolerance.of(v); }).array();
        const Eigen::ArrayXd error = (y - root).head(unknowns).cwiseAbs().array();
        bool off = false;
        if ((error > 4 * allowed).any())
            off = (error > 4 * allowed + 2 * roundingReach(context, y).head(unknowns).array()).any();
        if (std::getenv("QUORVEX_SWEEP_VERBOSE") && (off ? !counted : (error <= allowed).all() && counted)) {
            const qel::Solver& solver = *tested->getAnalysis()->solver;
            Eigen::Index worst = 0;
            error.maxCoeff(&worst);
            std::cout << "  sample " << n << (off ? " off uncounted " : " within counted ") << error.maxCoeff()
                      << " at " << worst << " (" << y[worst] << ", root " << root[worst] << ") iterations "
                      << solver.getLastIterations() << " ran out " << solver.lastSolveRanOut() << "\n";
            Eigen::VectorXd fromX;
            if (std::string(std::getenv("QUORVEX_SWEEP_VERBOSE")) == "2" &&
                findRoot(context, y, fromX, y.unaryExpr([&](double v) { return tolerance.of(v); })))
                std::cout << "    root from x " << fromX.transpose() << "\n";
            if (std::string(std::getenv("QUORVEX_SWEEP_VERBOSE")) == "2")
                std::cout << "    x " << y.transpose() << "\n    root " << root.transpose() << "\n    previous "
                          << previous.transpose() << "\n";
        }
        if (off) {
            ++tally.off;
            tally.offCounted += counted;
            if (!counted) tally.farthestUncounted = std::max(tally.farthestUncounted, error.maxCoeff());
        } else if ((error <= allowed).all()) {
            ++tally.within;
            tally.withinCounted += counted;
        } else {
            ++tally.between;
            tally.betweenCounted += counted;
        }
    }
    return tally;
}

void print(const std::string& label, const Tally& tally) {
    std::cout << label << ": " << tally.off << " off (" << tally.offCounted << " counted, farthest uncounted "
              << tally.farthestUncounted << "), " << tally.within << " within (" << tally.withinCounted
              << " counted), " << tally.between << " between (" << tally.betweenCounted << " counted)\n";
}

// The 12AX7 stage driven into grid current: 22 nF in, a 1 MΩ grid leak, the
// grid behind a stopper (none where "0"), 100 kΩ plate, 1.5 kΩ cathode,
// 100 nF out into 1 MΩ; the grid model's VgkMax as the type gives it or
// the one given.
Stage stopperStage(const std::string& stopper, const std::string& vgkMax, double drive) {
    const std::string grid = stopper == "0" ? "g" : "s";
    std::string xml = element("Capacitor", "CIN", {"in", "g"}, "Capacitance=\"22e-9\"") +
                      element("Resistor", "RG", {"g", "GND"}, "Resistance=\"1e6\"") +
                      element("Battery", "VS", {"sup", "GND"}, "Voltage=\"300\"") +
                      element("Resistor", "RP", {"sup", "p"}, "Resistance=\"100e3\"") +
                      element("Resistor", "RK", {"k", "GND"}, "Resistance=\"1500\"") +
                      element("Triode", "V1", {"p", grid, "k"},
                              "Type=\"12AX7\" DoNotInterpolate=\"true\"" +
                                  (vgkMax.empty() ? std::string() : " VgkMax=\"" + vgkMax + "\"")) +
                      element("Capacitor", "COUT", {"p", "out"}, "Capacitance=\"100e-9\"") +
                      element("Resistor", "RL", {"out", "GND"}, "Resistance=\"1e6\"");
    if (stopper != "0") xml += element("Resistor", "RS", {"g", "s"}, "Resistance=\"" + stopper + "\"");
    return {"12AX7 stage, stopper " + stopper + (vgkMax.empty() ? "" : ", VgkMax " + vgkMax), xml, false, drive};
}

// An EL34-type pentode stage: 22 nF in, a 1 MΩ grid leak, the grid behind
// a stopper, a 47 kΩ plate load, the screen through 1 kΩ to 300 V, 2.2 kΩ
// bypassed by 22 µF on the cathode, 100 nF out into 1 MΩ; from rest.
Stage el34Stage(const std::string& stopper, double drive) {
    return {"EL34-type stage, stopper " + stopper,
            element("Capacitor", "CIN", {"in", "g"}, "Capacitance=\"22e-9\"") +
                element("Resistor", "RG", {"g", "GND"}, "Resistance=\"1e6\"") +
                element("Resistor", "RS", {"g", "s"}, "Resistance=\"" + stopper + "\"") +
                element("Battery", "VS", {"sup", "GND"}, "Voltage=\"300\"") +
                element("Resistor", "RP", {"sup", "p"}, "Resistance=\"47e3\"") +
                element("Resistor", "RSC", {"sup", "scr"}, "Resistance=\"1000\"") +
                element("Resistor", "RK", {"k", "GND"}, "Resistance=\"2200\"") +
                element("Capacitor", "CK", {"k", "GND"}, "Capacitance=\"22e-6\"") +
                element("Pentode", "V1", {"p", "scr", "s", "k"}, "Type=\"JJEL34\"") +
                element("Capacitor", "COUT", {"p", "out"}, "Capacitance=\"100e-9\"") +
                element("Resistor", "RL", {"out", "GND"}, "Resistance=\"1e6\""),
            true, drive};
}

// A 12AX7 stage (its cathode bypassed by 25 µF) into a tone stack: 250 pF
// to the treble pot (2 × 125 kΩ), 56 kΩ to 100 nF into the bass pot
// (500 kΩ of 1 MΩ) and 47 nF into the middle pot (12.5 kΩ of 25 kΩ); out
// from the treble pot's wiper into 1 MΩ; driven by a square wave.
Stage toneStack(double drive) {
    return {"12AX7 stage into a tone stack",
            element("Capacitor", "CIN", {"in", "g"}, "Capacitance=\"22e-9\"") +
                element("Resistor", "RG", {"g", "GND"}, "Resistance=\"1e6\"") +
                element("Battery", "VS", {"sup", "GND"}, "Voltage=\"300\"") +
                element("Resistor", "RP", {"sup", "p"}, "Resistance=\"100e3\"") +
                element("Resistor", "RK", {"k", "GND"}, "Resistance=\"1500\"") +
                element("Capacitor", "CK", {"k", "GND"}, "Capacitance=\"25e-6\"") + triode("V1", "p", "g", "k") +
                element("Capacitor", "CT", {"p", "t"}, "Capacitance=\"250e-12\"") +
                element("Resistor", "RT1", {"t", "out"}, "Resistance=\"125e3\"") +
                element("Resistor", "RT2", {"out", "b"}, "Resistance=\"125e3\"") +
                element("Resistor", "RSL", {"p", "m"}, "Resistance=\"56e3\"") +
                element("Capacitor", "CB", {"m", "b"}, "Capacitance=\"100e-9\"") +
                element("Resistor", "RB", {"b", "d"}, "Resistance=\"500e3\"") +
                element("Capacitor", "CM", {"m", "d"}, "Capacitance=\"47e-9\"") +
                element("Resistor", "RM", {"d", "GND"}, "Resistance=\"12.5e3\"") +
                element("Resistor", "RL", {"out", "GND"}, "Resistance=\"1e6\""),
            false, drive, true};
}

} // namespace

// The rows: the three capacitor-coupled stages driven hard (successive
// approximations at 40 iterations leave many samples far off; three Newton
// steps leave plates that the last step doubled, which a tube's limit
// moves when the equations are checked), the micro-ohm plate wire into
// 1 GΩ in silence, the grid-leak-biased stage (down to a ten-thousandth,
// where a few samples end four tolerances off), the unbypassed stage from
// rest, the pentode stage at a thousandth; each under solvers that meet
// their tolerances and under ones that cannot (two Newton steps leave the
// wire's output within a millivolt, where the wire's rounding moves a
// second step's correction by as much). Every sample off is counted, but
// for a hundredth; none within is.
TEST(UnconvergedCount, CountsTheSamplesOffAndOnlyThose) {
    // A twentieth of a second; a hundredth under the sanitizers, which run
    // the solvers some forty times slower.
    constexpr size_t samples = sanitized ? 480 : 2400;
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
        {wired, newton(1e-3, 2), 1e-3},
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
        const std::string label = c.stage.label + ", " + c.solver;
        SCOPED_TRACE(label);
        const Tally tally = judgeSamples(c.stage, c.solver, {c.tolerance}, c.tolerance, samples);
        print(label, tally);
        EXPECT_EQ(tally.dropped, 0u);
        EXPECT_EQ(tally.unfound, 0u);
        // A row judges most of its samples one way or the other.
        EXPECT_GT(tally.off + tally.within, samples / 2);
        EXPECT_GE(tally.offCounted, tally.off - tally.off / 100);
        EXPECT_EQ(tally.withinCounted, 0u);
    }
}

// Solves that use up MaxIterations far from their root, where a tube's limit
// moves the point the equations are asked at: the 12AX7 stage driven into
// grid current behind grid stoppers of 0, 68 kΩ and 470 kΩ (with the grid
// model's VgkMax as given and raised out of reach to 50 V), at 10 V and
// 30 V, under successive approximations capped at 20, 50 and 100 iterations;
// and the three coupled stages driven by 2 V under each iterative solver
// with few iterations, at 1e-3/1e-2 and at a millionth; by 20 V under
// successive approximations capped at 20 iterations (so too the chain of
// attenuated stages with 1 µΩ plate wires); and by 5 V under
// five Newton iterations at 1e-3/1e-2 from the twentieth period on, when its
// second coupling capacitor holds the second plate up to 100 V below its
// cathode, root and all. Of the samples off, all but a hundredth are
// counted, and none left uncounted lies more than 1 V from its root; of
// those within, at most a hundredth are counted. (Successive approximations
// leave some samples of the 470 kΩ stage with VgkMax at 50 V not finite:
// those are dropped, and counted apart.)
TEST(UnconvergedCount, CountsSolvesThatRanOutFarFromTheirRoot) {
    // Ten periods; under the sanitizers, which run the solvers some forty
    // times slower, the first half period, where the first swing into grid
    // current leaves the solves farthest off.
    constexpr size_t samples = sanitized ? 24 : 480;
    struct Row {
        Stage stage;
        std::string solver;
        Tolerances tolerances;
        size_t settled = 0;
    };
    std::vector<Row> rows;
    for (const char* stopper : {"0", "68e3", "470e3"})
        for (const char* vgkMax : {"", "50"})
            for (const double drive : {10.0, 30.0})
                for (const int iterations : {20, 50, 100})
                    rows.push_back({stopperStage(stopper, vgkMax, drive), successive(1e-6, iterations), {1e-6}});
    Stage chain = threeStageChain();
    chain.drive = 2.0;
    rows.push_back({chain, successive(1e-3, 10, 1e-2), {1e-3, 1e-2}});
    rows.push_back({chain, simplified(1e-3, 5, 1e-2), {1e-3, 1e-2}});
    rows.push_back({chain, newton(1e-3, 5, "", 1e-2), {1e-3, 1e-2}});
    rows.push_back({chain, successive(1e-6, 20), {1e-6}});
    rows.push_back({chain, simplified(1e-6, 5), {1e-6}});
    rows.push_back({chain, newton(1e-6, 2), {1e-6}});
    // Driven by 20 V, its grids swing in and out of conduction: the
    // check's factors, kept from an earlier sample, may be of a Jacobian
    // far from the one at hand.
    chain.drive = 20.0;
    rows.push_back({chain, successive(1e-6, 20), {1e-6}});
    // The chain of attenuated stages with 1 µΩ plate wires, whose rounding
    // reaches a grid that conducts by far more than one that does not:
    // factors kept from another sample misjudge that reach.
    rows.push_back({{"three coupled stages with 1 uOhm plate wires", triodestage::coupledChainElements(3, "1e-6"),
                     false, 20.0},
                    successive(1e-6, 20),
                    {1e-6}});
    // Not under the sanitizers: its twenty periods there take seconds.
    chain.drive = 5.0;
    if (!sanitized) rows.push_back({chain, newton(1e-3, 5, "", 1e-2), {1e-3, 1e-2}, 19 * 48});
    for (const Row& row : rows) {
        const std::string label = row.stage.label + ", " + std::to_string(static_cast<int>(row.stage.drive)) + " V, " +
                                  row.solver;
        SCOPED_TRACE(label);
        const Tally tally = judgeSamples(row.stage, row.solver, row.tolerances, 1e-9, samples, row.settled);
        print(label, tally);
        EXPECT_EQ(tally.unfound, 0u);
        EXPECT_GE(tally.offCounted, tally.off - tally.off / 100);
        EXPECT_LE(tally.farthestUncounted, 1.0);
        EXPECT_LE(tally.withinCounted, tally.within / 100);
    }
}

// Solves far from their root, whether they ran out or stopped on their own
// step in an iteration where a tube's limit moved the point its step was
// taken from (a step measured after a limit says nothing of the distance
// to the root): the EL34-type stage from rest under successive
// approximations at a hundredth with two to twenty iterations (its first
// samples leave the plate thousands of volts below its cathode), and
// behind 470 kΩ at 40 V; the three coupled stages under two to five Newton
// iterations at a hundredth; the stage into a tone
// stack under Newton with Accelerate at a hundredth, driven by a -35 V
// square; successive approximations capped at one iteration on the 12AX7
// stage behind 470 kΩ driven by 4 V and on the tone stack driven by a -7 V
// square (a step a thousand tolerances long lands within one there: the
// circuits are nearly linear); the EL34-type stage behind 68 kΩ driven by 36 V and the three
// stages driven by 6 V under successive approximations with a relaxation
// from 0.1 down to 0.001; and the three stages driven by 4 V under Newton
// with two fixed-point steps at a hundredth (whose state drifts so far that
// the test's Newton misses the root of a few samples, which go unjudged:
// at most one in fifty, or two); and the three stages driven by 24 V under
// Newton with Accelerate at a hundredth, whose third grid drifts to
// kilovolts beyond the anode current's VgkMax. Of the samples
// off, all but a hundredth are counted, none left uncounted lies more than
// 1 V from its root, and of those within at most a hundredth are counted.
TEST(UnconvergedCount, CountsSolvesFarFromTheirRootHoweverTheyEnded) {
    // A tenth of a second; under the sanitizers, which run the solvers some
    // forty times slower, the first two periods.
    constexpr size_t samples = sanitized ? 96 : 4800;
    // A row's family: the rows that share a circuit and a solver. At most a
    // hundredth of a family's samples within their tolerance are counted.
    struct Row {
        std::string family;
        Stage stage;
        std::string solver;
        Tolerances tolerances;
        // The row's own length, and how many samples its test's Newton may
        // miss the root of (unjudged): 0, the table's.
        size_t length = 0;
        size_t unfoundAllowed = 0;
    };
    const std::string lowRelaxation =
        " InitialRelaxation=\"0.1\" MinRelaxation=\"0.001\" MaxRelaxation=\"1\" Growth=\"1.2\" Reduction=\"0.5\"";
    std::vector<Row> rows;
    for (const int iterations : {2, 5, 20})
        rows.push_back({"EL34", el34Stage("10e3", 1.0), successive(1e-2, iterations), {1e-2}});
    rows.push_back({"EL34", el34Stage("470e3", 40.0), successive(1e-2, 20), {1e-2}});
    Stage chain = threeStageChain();
    for (const int iterations : {2, 3, 5}) rows.push_back({"chain", chain, newton(1e-2, iterations), {1e-2}});
    rows.push_back({"tone stack", toneStack(-35.0), newton(1e-2, 14, " Accelerate=\"true\""), {1e-2}});
    rows.push_back({"one iteration", stopperStage("470e3", "", 4.0), successive(1e-4, 1), {1e-4}});
    rows.push_back({"one iteration", toneStack(-7.0), successive(1e-8, 1, 0, lowRelaxation), {1e-8}});
    rows.push_back({"low relaxation", el34Stage("68e3", 36.0), successive(1e-2, 24, 0, lowRelaxation), {1e-2}});
    chain.drive = 6.0;
    rows.push_back({"chain, low relaxation", chain, successive(1e-2, 42, 0, lowRelaxation), {1e-2}});
    chain.drive = 4.0;
    rows.push_back({"chain, fixed-point steps", chain, newton(1e-2, 46, " FixedPointSteps=\"2\""), {1e-2}});
    // Its state drifts within a few periods until a plate lies thousands
    // of volts below its cathode and the next grid as far beyond its
    // VgkMax, where the anode current holds its value: the test's Newton
    // misses the root of a third of those samples, which go unjudged. Not
    // under the sanitizers: it drifts only after three periods, and before
    // that the test's Newton misses nearly every root, slowly.
    chain.drive = 24.0;
    if (!sanitized)
        rows.push_back({"chain, Accelerate", chain, newton(1e-2, 45, " Accelerate=\"true\""), {1e-2}, 480, 200});
    std::map<std::string, std::pair<uint64_t, uint64_t>> families;
    for (const Row& row : rows) {
        const std::string label = row.stage.label + ", " + std::to_string(static_cast<int>(row.stage.drive)) + " V, " +
                                  row.solver;
        SCOPED_TRACE(label);
        const size_t length = row.length > 0 ? row.length : samples;
        const Tally tally = judgeSamples(row.stage, row.solver, row.tolerances, 1e-9, length);
        print(label, tally);
        EXPECT_LE(tally.unfound, row.unfoundAllowed > 0 ? row.unfoundAllowed : std::max<size_t>(length / 50, 2));
        EXPECT_GE(tally.offCounted, tally.off - tally.off / 100);
        EXPECT_LE(tally.farthestUncounted, 1.0);
        families[row.family].first += tally.within;
        families[row.family].second += tally.withinCounted;
    }
    for (const auto& [family, within] : families) {
        SCOPED_TRACE(family);
        EXPECT_LE(within.second, within.first / 100);
    }
}

// Not run by default: random configurations judged as the tables judge
// them (QUORVEX_SWEEP_SEED, QUORVEX_SWEEP_COUNT), each with a hash of its
// solutions' bits, so that two builds' outputs can be compared.
TEST(UnconvergedCount, DISABLED_RandomConfigurations) {
    const char* seedText = std::getenv("QUORVEX_SWEEP_SEED");
    const char* countText = std::getenv("QUORVEX_SWEEP_COUNT");
    std::mt19937_64 random(seedText ? std::strtoull(seedText, nullptr, 10) : 1);
    const int count = countText ? std::atoi(countText) : 50;
    const auto uniform = [&](double low, double high) {
        return std::uniform_real_distribution<double>(low, high)(random);
    };
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<uint64_t>(n)); };
    const char* stoppers[] = {"0", "10e3", "68e3", "470e3"};
    for (int c = 0; c < count; ++c) {
        const double drive = std::round(uniform(1.0, 40.0));
        const std::string stopper = stoppers[pick(4)];
        const char* stageKind = std::getenv("QUORVEX_SWEEP_STAGE");
        const char* solverKind = std::getenv("QUORVEX_SWEEP_SOLVER");
        Stage stage;
        const int stageDrawn = pick(5);
        switch (stageKind ? std::atoi(stageKind) : stageDrawn) {
            case 0: stage = stopperStage(stopper, "", drive); break;
            case 1: stage = threeStageChain(); stage.drive = drive; break;
            case 2: stage = el34Stage(stopper == "0" ? "1" : stopper, drive); break;
            case 3: stage = toneStack(pick(2) ? drive : -drive); break;
            default: stage = pentodeStage(); stage.drive = drive; break;
        }
        const double tolerance = std::pow(10.0, -std::round(uniform(2.0, 8.0)));
        const int iterations = 1 + pick(50);
        std::string solver;
        const int solverDrawn = pick(6);
        switch (solverKind ? std::atoi(solverKind) : solverDrawn) {
            case 0: solver = successive(tolerance, iterations); break;
            case 1:
                solver = successive(tolerance, iterations, 0,
                                    " InitialRelaxation=\"0.1\" MinRelaxation=\"0.001\" MaxRelaxation=\"1\" "
                                    "Growth=\"1.2\" Reduction=\"0.5\"");
                break;
            case 2: solver = simplified(tolerance, iterations); break;
            case 3: solver = newton(tolerance, iterations); break;
            case 4: solver = newton(tolerance, iterations, " Accelerate=\"true\""); break;
            default:
                solver = newton(tolerance, iterations, " FixedPointSteps=\"" + std::to_string(1 + pick(3)) + "\"");
                break;
        }
        const std::string label =
            stage.label + ", " + std::to_string(static_cast<int>(stage.drive)) + " V, " + solver;
        const char* only = std::getenv("QUORVEX_SWEEP_ONLY");
        if (only && std::atoi(only) != c) continue;
        if (std::getenv("QUORVEX_SWEEP_LIST")) {
            std::cout << "sweep " << c << " " << label << "\n";
            continue;
        }
        const Tally tally = judgeSamples(stage, solver, {tolerance}, 1e-9, 480);
        std::cout << "sweep " << c << " hash " << std::hex << tally.hash << std::dec << " ";
        print(label, tally);
    }
}
