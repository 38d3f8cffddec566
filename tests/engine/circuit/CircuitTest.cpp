// Circuits read from descriptions and run sample by sample, against
// references worked here: the RC low-pass recursions of both integration
// schemes, Ohm's law for dividers and a potentiometer sweep, the DC operating
// point, and how a failed or non-finite sample is dropped.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/circuit/Analysis.h"
#include "engine/circuit/LinearSolver.h"
#include "engine/circuit/MNAContext.h"
#include "engine/circuit/Solver.h"
#include "engine/core/InvalidArgumentException.h"
#include "engine/core/OperationNotSupportedException.h"
#include "engine/io/Logger.h"
#include "tests/engine/ExceptionTestSupport.h"
#include "tests/engine/circuit/CircuitTestSupport.h"
#include "tests/engine/circuit/TriodeStage.h"
#include "tests/support/RealTimeGuard.h"

namespace {

using namespace circuittest;
using enginetest::throwsExactly;
using qel::QELException;

// Sample rate the reference recursions assume; each step of the circuit must be 1/fs long for the
// compared samples to match.
constexpr double fs = 48000.0;
// Must equal the Resistance attribute written in rcLowPass, since the references use this value
// and the circuit uses the attribute.
constexpr double resistance = 1000.0;
// Must equal the Capacitance attribute in rcLowPass for the same reason; with 1 kΩ this gives RC =
// 1 ms.
constexpr double capacitance = 1e-6;

// Input 0 drives "in"; R from in to out; C from out to ground.
std::string rcLowPass(const std::string& scheme, const std::string& analysis = transientFromZero()) {
    // The scheme name goes into the IntegrationScheme attribute as it is given, and the analysis
    // defaults to a transient start from zero, which is what the references assume.
    return systemXml(circuitGraph(
        "RC", systemInputs(1) + element("VoltageInputSource", "Vin", {"in", "GND"}, "InputNumber=\"0\"") +
                  element("Resistor", "R", {"in", "out"}, "Resistance=\"1000\"") +
                  element("Capacitor", "C", {"out", "GND"}, "Capacitance=\"1e-6\" IntegrationScheme=\"" + scheme + "\"") +
                  outputs({"out"}) + analysis));
}

// The trapezoidal rule on dv/dt = (x - v)/RC is the bilinear transform of
// 1/(1 + sRC): y[n] = ((k-1) y[n-1] + x[n] + x[n-1]) / (k+1), k = 2RC·fs.
std::vector<double> trapezoidalReference(const std::vector<float>& x) {
    // With RC = 1e-3 s and fs = 48000, k = 96, so y[n] = (95 y[n-1] + x[n] + x[n-1]) / 97. For a
    // step, the first sample is 1/97 ≈ 0.0103.
    const double k = 2.0 * resistance * capacitance * fs;
    std::vector<double> y(x.size());
    // Both start at zero: the circuit starts from rest, and the input before sample 0 counts as 0.
    double previousY = 0.0, previousX = 0.0;
    for (size_t n = 0; n < x.size(); ++n) {
        // The pole is (k-1)/(k+1) = 95/97, the value the test case lists for this scheme.
        y[n] = ((k - 1.0) * previousY + x[n] + previousX) / (k + 1.0);
        previousY = y[n];
        previousX = x[n];
    }
    return y;
}

// Backward Euler: (x[n] - y[n])/R = C·fs·(y[n] - y[n-1]), so
// y[n] = (x[n] + k y[n-1]) / (1 + k), k = RC·fs.
std::vector<double> backwardEulerReference(const std::vector<float>& x) {
    // Here k = 48, so y[n] = (x[n] + 48 y[n-1]) / 49, with pole 48/49. For a step, the first
    // sample is 1/49 ≈ 0.0204.
    const double k = resistance * capacitance * fs;
    std::vector<double> y(x.size());
    double previousY = 0.0;
    // The chained assignment stores y[n] and also carries it on as the previous value for the next
    // sample.
    for (size_t n = 0; n < x.size(); ++n) previousY = y[n] = (x[n] + k * previousY) / (1.0 + k);
    return y;
}

// A unit step that is already 1 at sample 0, so the first output sample is the first step of the
// recursion.
std::vector<float> step(size_t length) { return std::vector<float>(length, 1.0f); }

std::vector<float> circuitSine(size_t length, double frequency) {
    std::vector<float> x(length);
    // Zero phase, so x[0] = 0. At 1000 Hz one period spans 48 samples.
    for (size_t n = 0; n < length; ++n) x[n] = static_cast<float>(std::sin(2.0 * M_PI * frequency * double(n) / fs));
    return x;
}

// Each scheme is checked against its own recursion on a step and on a sine. Reaching the right
// sample values with the wrong scheme would fail, because the two poles differ.
TEST(Circuit, RCLowPassFollowsTheRecursionOfItsIntegrationScheme) {
    struct Case {
        const char* scheme;
        std::vector<double> (*reference)(const std::vector<float>&);
        // Coefficient of y[n-1] in the scheme's recursion; it is used only to widen the tolerance.
        double pole;
    } cases[] = {
        {"Trapezoidal", trapezoidalReference, (96.0 - 1.0) / (96.0 + 1.0)},
        {"BackwardEuler", backwardEulerReference, 48.0 / 49.0},
    };
    // Every scheme and input pair reads a new circuit, so no state carries over from one pair to
    // the next.
    for (const Case& c : cases) {
        for (const auto& [label, input] : {std::pair{"step", step(2000)}, std::pair{"sine", circuitSine(2000, 1000.0)}}) {
            SCOPED_TRACE(std::string(c.scheme) + " " + label);
            auto circuit = ready(readCircuit(rcLowPass(c.scheme)));
            const std::vector<float> y = run(*circuit, input);
            const std::vector<double> expected = c.reference(input);
            // Each solve rounds to a few float ulps; the recursion carries an
            // error on for about 1/(1 - pole) samples.
            const double tolerance = 8.0 * std::numeric_limits<float>::epsilon() / (1.0 - c.pole);
            // ASSERT leaves the whole test body at the first sample out of tolerance, so the cases
            // after a failing one do not run.
            for (size_t n = 0; n < y.size(); ++n) ASSERT_NEAR(y[n], expected[n], tolerance) << "sample " << n;
        }
    }
}

// Two circuits from the same description: one processes 300 samples at once, the other 100 and
// then 200. The vectors are compared exactly, so the state kept between blocks must reproduce the
// one-block run bit for bit.
TEST(Circuit, BlocksCarryTheStateOn) {
    auto whole = ready(readCircuit(rcLowPass("Trapezoidal")));
    auto split = ready(readCircuit(rcLowPass("Trapezoidal")));
    const std::vector<float> x = circuitSine(300, 440.0);
    const std::vector<float> once = run(*whole, x);
    std::vector<float> pieces = run(*split, std::vector<float>(x.begin(), x.begin() + 100));
    const std::vector<float> rest = run(*split, std::vector<float>(x.begin() + 100, x.end()));
    // Joins the two block outputs in order so they line up with the single-block run.
    pieces.insert(pieces.end(), rest.begin(), rest.end());
    EXPECT_EQ(pieces, once);
}

// 10 V over 1 kΩ and 3 kΩ, DC analysis, no circuit inputs.
TEST(Circuit, ResistiveDividerObeysOhmsLaw) {
    // No inputs are declared, so process is called with an empty input list. The DC analysis uses
    // the linear solver.
    auto circuit = ready(readCircuit(systemXml(circuitGraph(
        "Divider", element("Battery", "V", {"top", "GND"}, "Voltage=\"10\"") +
                       element("Resistor", "R1", {"top", "mid"}, "Resistance=\"1000\"") +
                       element("Resistor", "R2", {"mid", "GND"}, "Resistance=\"3000\"") + outputs({"top", "mid"}) +
                       "<Analysis Type=\"DC\"><Solver Type=\"Linear\"/></Analysis>"))));
    circuit->process({}, 3);
    for (int n = 0; n < 3; ++n) {
        // Exact equality: the battery's node must come out at exactly 10 in float, not just close
        // to it.
        EXPECT_EQ(circuit->getResult(0)[n], 10.0f);
        // 10 V × 3000 / (1000 + 3000) = 7.5 V at the middle node.
        EXPECT_NEAR(circuit->getResult(1)[n], 10.0 * 3000.0 / 4000.0, 1e-5);
    }
}

// 1 V across a 10 kΩ track loaded at the wiper by 10 kΩ: the wiper sits at
// Rp/(R·w + Rp) with Rp = (1-w)R ∥ RL, w held within 0.001…0.999.
TEST(Circuit, PotentiometerSweepObeysOhmsLaw) {
    // There are no capacitors, so each sample depends only on the current wiper position, even
    // though the analysis is transient.
    auto circuit = ready(readCircuit(systemXml(circuitGraph(
        "Pot", element("Battery", "V", {"top", "GND"}, "Voltage=\"1\"") +
                   element("Potentiometer", "P", {"top", "wiper", "GND"}, "Resistance=\"10000\" Wiper=\"0.5\"") +
                   element("Resistor", "RL", {"wiper", "GND"}, "Resistance=\"10000\"") + outputs({"wiper"}) +
                   transientFromZero()))));
    // The potentiometer is looked up by its name in the description, so the test can move its
    // wiper the way a control would.
    qel::Element* pot = circuit->getContext()->getElement("P");
    for (double w : {0.0, 0.1, 0.25, 0.5, 0.75, 0.9, 1.0}) {
        SCOPED_TRACE(w);
        // One new position per sample; this must come before the sample it is meant to affect.
        pot->propertyChanged("Wiper", static_cast<float>(w));
        circuit->process({}, 1);
        // The expected value uses the clamped position, so w = 0 and w = 1 are checked as 0.001
        // and 0.999.
        const double held = std::min(std::max(w, 0.001), 0.999);
        const double upper = 10000.0 * held, lower = (1.0 - held) * 10000.0;
        const double parallel = lower * 10000.0 / (lower + 10000.0);
        // For w = 0.5: upper = 5000, lower = 5000, parallel = 5000 ∥ 10000 ≈ 3333.3, so the wiper
        // is at 3333.3/8333.3 = 0.4 V. For w = 0 (held at 0.001): ≈ 4997.5/5007.5 ≈ 0.998 V.
        EXPECT_NEAR(circuit->getResult(0)[0], parallel / (upper + parallel), 2e-6);
    }
}

// 9 V over 1 kΩ and 2 kΩ with a capacitor across the lower resistor: the
// operating point charges it to 6 V, and nothing moves from there.
TEST(Circuit, OperatingPointStartsFromTheDCSolution) {
    // 9 V × 2000 / (1000 + 2000) = 6 V at mid; the capacitor sits across R2.
    const std::string body = element("Battery", "V", {"top", "GND"}, "Voltage=\"9\"") +
                             element("Resistor", "R1", {"top", "mid"}, "Resistance=\"1000\"") +
                             element("Resistor", "R2", {"mid", "GND"}, "Resistance=\"2000\"") +
                             element("Capacitor", "C", {"mid", "GND"}, "Capacitance=\"1e-6\"") + outputs({"mid"});
    auto fromOperatingPoint = ready(readCircuit(systemXml(circuitGraph("OP", body + transientFromOperatingPoint()))));
    // The solution is read before any sample is processed, so it holds the operating point found
    // at start-up.
    const auto& solution = fromOperatingPoint->getMNAContext()->getSolution();
    EXPECT_NEAR(solution[fromOperatingPoint->getMNAContext()->getNodeIndex("mid")], 6.0f, 1e-5f);
    // 64 samples at 6 V show that the capacitor's state starts charged, so the transient has
    // nothing to do.
    fromOperatingPoint->process({}, 64);
    for (int n = 0; n < 64; ++n) EXPECT_NEAR(fromOperatingPoint->getResult(0)[n], 6.0f, 1e-5f) << n;

    // From zero the capacitor charges: the first sample is far below 6 V.
    auto fromZero = ready(readCircuit(systemXml(circuitGraph("Z", body + transientFromZero()))));
    // One sample is enough: a capacitor starting from zero cannot reach 6 V within one step of
    // 1/fs, whichever scheme is the default.
    fromZero->process({}, 1);
    EXPECT_LT(fromZero->getResult(0)[0], 1.0f);
}

// A NaN at sample 3 and an infinity at sample 5 are placed between finite unit inputs.
TEST(Circuit, NonFiniteSampleRepeatsThePreviousOutputAndDoesNotStick) {
    auto circuit = ready(readCircuit(rcLowPass("Trapezoidal")));
    std::vector<float> x = step(8);
    x[3] = std::numeric_limits<float>::quiet_NaN();
    x[5] = std::numeric_limits<float>::infinity();
    const std::vector<float> y = run(*circuit, x);
    // Exact equality: the dropped sample's output is the previous output itself, not a new solve.
    EXPECT_EQ(y[3], y[2]);
    EXPECT_EQ(y[5], y[4]);
    for (float v : y) EXPECT_TRUE(std::isfinite(v));
    // The output still rises after both drops, so the low-pass state keeps following the step
    // rather than staying frozen.
    EXPECT_GT(y[7], y[6]);
}

namespace {

// Keeps what the logger writes, for the test to read once it is released.
class RecordingLogger : public qel::Logger {
public:
    // The vector is shared with the test, so it outlives the logger however the logger is disposed
    // of after release.
    explicit RecordingLogger(std::shared_ptr<std::vector<std::string>> written) : written(std::move(written)) {}
    // Messages go through the base class's queue rather than being written here at once; the tests
    // read the vector only after Logger::release.
    void log(const char* message) override { enqueue(message); }
    // Each written text becomes one entry, so comparing the whole vector also checks how many
    // reports were made.
    void write(const char* text) override { written->emplace_back(text); }

private:
    std::shared_ptr<std::vector<std::string>> written;
};

} // namespace

// A solution beyond any circuit's range is a solver that ran away, not a
// result: the sample is dropped like a failed one (the outputs repeat the
// last solution), counted, and reported once; the outputs never show it.
TEST(Circuit, OutOfRangeSolutionIsDroppedCountedAndReportedOnce) {
    // Made before the logger is installed so the test keeps its own handle on what gets written.
    auto written = std::make_shared<std::vector<std::string>>();
    // The returned value identifies this installation and is passed back to release below.
    const uint64_t installation = qel::Logger::setInstance(new RecordingLogger(written));
    // An amplifier with a gain of 1e9: an input of 1 puts "out" at the edge
    // of the range.
    auto circuit = ready(readCircuit(systemXml(circuitGraph(
        "G", systemInputs(1) + element("VoltageInputSource", "Vin", {"in", "GND"}, "InputNumber=\"0\"") +
                 element("IdealAmplifier", "X", {"in", "out"}, "Gain=\"1e9\"") +
                 element("Resistor", "RL", {"out", "GND"}, "Resistance=\"1e6\"") + outputs({"out"}) +
                 transientFromZero()))));
    // 0.5 × 1e9 = 5e8, which is within range.
    EXPECT_FLOAT_EQ(run(*circuit, {0.5f})[0], 5e8f);
    // 0.999 × 1e9 = 9.99e8, still within range; this becomes the solution the dropped samples
    // repeat.
    EXPECT_FLOAT_EQ(run(*circuit, {0.999f})[0], 0.999f * 1e9f);
    // The three inputs give 1.5e9, -2e9 and 1.0001e9, all beyond 1e9 in magnitude, one of them
    // negative.
    const std::vector<float> beyond = {1.5f, -2.0f, 1.0001f};
    const std::vector<const float*> inputs{beyond.data()};
    // The first drop, and the report it makes, happen inside the real-time check.
    EXPECT_TRUE(runsInRealTime([&] { circuit->process(inputs, beyond.size()); }));
    // Every dropped sample shows 9.99e8, the last kept solution, never the out-of-range value.
    for (size_t n = 0; n < beyond.size(); ++n) EXPECT_FLOAT_EQ(circuit->getResult(0)[n], 0.999f * 1e9f) << n;
    EXPECT_EQ(circuit->getDroppedSamples(), 3u);
    // The first in-range input after the drops is solved normally: -0.25 × 1e9 = -2.5e8.
    EXPECT_FLOAT_EQ(run(*circuit, {-0.25f})[0], -2.5e8f);
    // A non-finite input is dropped and counted too; the report was made.
    EXPECT_FLOAT_EQ(run(*circuit, {std::numeric_limits<float>::quiet_NaN()})[0], -2.5e8f);
    // Three out-of-range samples plus one non-finite input make 4.
    EXPECT_EQ(circuit->getDroppedSamples(), 4u);
    // Released before reading the vector, so everything queued has been written.
    qel::Logger::release(installation);
    // The circuit starts from rest: its report points to the other start.
    EXPECT_EQ(*written, std::vector<std::string>{"Circuit G: a sample's solution lay beyond 1e9 V or A; the sample "
                                                 "was dropped and the previous solution kept (later ones are "
                                                 "counted only). The circuit starts from rest (InitialCondition "
                                                 "Zero): the OperatingPoint start may run it."});
}

// A solve that runs out of iterations with its error above the tolerance is
// taken as it stands: the circuit counts the sample and reports the first
// through the logger, once. The outputs are those of the per-sample loop
// driven by hand on a twin circuit: the count changes none.
TEST(Circuit, UnconvergedSamplesAreCountedAndReportedOnce) {
    // Tolerances of 1e-12 are meant to be out of reach within the few iterations each case allows.
    const std::string tight = "RelativeTollerance=\"1e-12\" AbsoluteTollerance=\"1e-12\"";
    // Relaxation properties; only the SuccessiveApproximations case passes them.
    const std::string relaxation =
        " InitialRelaxation=\"0.5\" MinRelaxation=\"0.05\" MaxRelaxation=\"1\" Growth=\"1.2\" Reduction=\"0.5\"";
    // Builds a Solver element with the given type and its properties as attributes.
    auto solver = [](const std::string& type, const std::string& properties) {
        return "<Solver Type=\"" + type + "\"><Properties " + properties + "/></Solver>";
    };
    const std::string hint = " may help.";
    struct Case {
        const char* label;
        std::string solver;
        std::string report; // empty: no sample is unconverged
    } cases[] = {
        {"Newton", solver("NewtonRaphson", tight + " MaxIterations=\"2\""),
         "Circuit Stage: a sample's NewtonRaphson solve ended without meeting its tolerances, and its last iterate "
         "was taken as it stands (later ones are counted only); more iterations may help."},
        {"accelerated Newton", solver("NewtonRaphson", tight + " MaxIterations=\"1\" Accelerate=\"true\""),
         "Circuit Stage: a sample's NewtonRaphson solve ended without meeting its tolerances, and its last iterate "
         "was taken as it stands (later ones are counted only); more iterations may help."},
        {"simplified Newton", solver("SimplifiedNewton", tight + " MaxIterations=\"3\""),
         "Circuit Stage: a sample's SimplifiedNewton solve ended without meeting its tolerances, and its last iterate "
         "was taken as it stands (later ones are counted only); more iterations or the NewtonRaphson solver may help."},
        {"successive approximations", solver("SuccessiveApproximations", tight + " MaxIterations=\"3\"" + relaxation),
         "Circuit Stage: a sample's SuccessiveApproximations solve ended without meeting its tolerances, and its "
         "last iterate was taken as it stands (later ones are counted only); more iterations or the NewtonRaphson "
         "solver may help."},
        {"Newton that converges", solver("NewtonRaphson", "RelativeTollerance=\"1e-6\" AbsoluteTollerance=\"1e-6\" "
                                                          "MaxIterations=\"50\""),
         ""},
        {"linear", "<Solver Type=\"Linear\"/>", ""},
    };
    // 256 samples of a 1 kHz sine, split below into 100 and 156.
    const std::vector<float> input = circuitSine(256, 1000.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The same description serves both the processed circuit and the twin driven by hand.
        const std::string xml = triodestage::description(true, triodestage::analysis(c.solver));
        auto written = std::make_shared<std::vector<std::string>>();
        // A new logger for every case, so each case's reports are checked on their own.
        const uint64_t installation = qel::Logger::setInstance(new RecordingLogger(written));
        auto circuit = ready(readCircuit(xml));
        // The first report comes from the audio thread: no allocation, lock or throw.
        const std::vector<const float*> firstInputs{input.data()};
        // Only the first block runs under the real-time check, since the single report comes from
        // the first unconverged sample.
        EXPECT_TRUE(runsInRealTime([&] { circuit->process(firstInputs, 100); }));
        // The first 100 outputs are kept so they can be compared with the twin's first 100
        // samples.
        const std::vector<float> first(circuit->getResult(0), circuit->getResult(0) + 100);
        const std::vector<float> rest = run(*circuit, std::vector<float>(input.begin() + 100, input.end()));
        // Read before the logger is released, along with everything else the circuit counted
        // during the two runs.
        const uint64_t counted = circuit->getUnconvergedSamples();
        qel::Logger::release(installation);
        // Unconverged samples are taken as they stand rather than dropped, so the dropped count
        // stays zero.
        EXPECT_EQ(circuit->getDroppedSamples(), 0u);

        // The twin, by hand: inputs, time step, solve, solution, outputs.
        auto twin = readCircuit(xml);
        twin->init();
        qel::MNAContext& context = *twin->getMNAContext();
        qel::Solver& twinSolver = *twin->getAnalysis()->solver;
        // The iterate starts from the solution that init left in the context, just as the
        // circuit's own first solve does.
        Eigen::VectorXd x = context.getSolution();
        uint64_t unconverged = 0;
        uint64_t notBelowLimit = 0;
        for (size_t n = 0; n < input.size(); ++n) {
            (*context.getInputs())[0] = input[n];
            context.notifySolutionUpdated();
            // A false return from solve is counted separately from the unconverged flag; the two
            // counts are compared only for Newton.
            if (!twinSolver.solve(x)) ++notBelowLimit;
            if (twinSolver.lastSolveUnconverged()) ++unconverged;
            context.setSolution(x);
            const float expected = (*context.getOutputs())[0];
            // Exact equality with the processed circuit: counting unconverged samples must not
            // change any output bit.
            EXPECT_EQ(n < 100 ? first[n] : rest[n - 100], expected) << n;
        }
        // The circuit's count equals the number of samples the twin's solver flagged.
        EXPECT_EQ(counted, unconverged);
        // A Newton solve that misses its tolerance has run to its limit; the
        // other solvers' steps may also stall short of the equations.
        if (c.solver.find("NewtonRaphson") != std::string::npos) {
            // Every unconverged Newton sample also had solve return false.
            EXPECT_LE(unconverged, notBelowLimit);
        }
        if (c.report.empty()) {
            EXPECT_EQ(counted, 0u);
            EXPECT_TRUE(written->empty());
        } else {
            // More than 100 of the 256 samples are unconverged, yet only one report is written.
            EXPECT_GT(counted, 100u);
            EXPECT_EQ(*written, std::vector<std::string>{c.report});
        }
    }
}

// Equations with no unique solution fail or drift on every sample whatever
// the solver: the circuit refuses them at init, for every solver and either
// start, with one message that names the graph and what the dependence
// involves.
TEST(Circuit, SingularSystemsAreRefusedAtInit) {
    // Input source on "in" with RIN = 1000 Ω to ground, which is the 0.001 S named in the
    // small-pivot message.
    const std::string input = systemInputs(1) +
                              element("VoltageInputSource", "Vin", {"in", "GND"}, "InputNumber=\"0\"") +
                              element("Resistor", "RIN", {"in", "GND"}, "Resistance=\"1000\"");
    // A 1 kΩ resistor from the given node to ground.
    auto resistor = [](const std::string& name, const std::string& node) {
        return element("Resistor", name, {node, "GND"}, "Resistance=\"1000\"");
    };
    struct Case {
        const char* label;
        std::string body;
        // The elements and nodes the expected message lists, in the order it lists them.
        std::string involved;
    } cases[] = {
        {"op-amp across a battery",
         element("Battery", "B", {"a", "GND"}, "Voltage=\"1\"") + element("OpAmp", "U", {"a", "o", "GND"}) +
             resistor("RO", "o"),
         "U, B, node o"},
        {"op-amp across a battery, branch form",
         element("Battery", "B", {"a", "b"}, "Voltage=\"1\" UseFixedVoltage=\"false\"") + resistor("RB", "b") +
             element("OpAmp", "U", {"a", "o", "b"}) + resistor("RO", "o"),
         "B, U, node o"},
        {"op-amp inputs on one node", resistor("RA", "a") + element("OpAmp", "U", {"a", "o", "a"}) + resistor("RO", "o"),
         "U, node o"},
        {"two op-amps on one input pair",
         resistor("RA", "a") + resistor("RB", "b") + element("OpAmp", "U1", {"a", "o1", "b"}) +
             element("OpAmp", "U2", {"a", "o2", "b"}) + element("Resistor", "RF", {"o1", "a"}, "Resistance=\"1\"") +
             resistor("RO", "o2"),
         "U1, U2, node o2"},
        {"amplifier loop of gain 1",
         element("IdealAmplifier", "A1", {"a", "b"}, "Gain=\"2\"") +
             element("IdealAmplifier", "A2", {"b", "a"}, "Gain=\"0.5\"") + resistor("RA", "a") + resistor("RB", "b"),
         "A1, A2, node a, node b"},
        {"floating nodes", element("Resistor", "RF", {"f1", "f2"}, "Resistance=\"1000\"") + resistor("RA", "in"),
         "node f1, node f2, which no conductive path ties to ground"},
        // Tied to the rest, but by a conductance far below the rounding of
        // the others: a pivot of 1e-38 is no less a dependence than 0. What
        // rounding leaves of it names no cause; the span of conductances does.
        {"node held by 1e38 ohm", element("Resistor", "RF", {"f", "in"}, "Resistance=\"1e38\"") + resistor("RA", "in"),
         ""},
    };
    // Each of the four solver types meets each case from both starts: 7 × 4 × 2 = 56 runs.
    const char* solvers[] = {"Linear", "NewtonRaphson", "SimplifiedNewton", "SuccessiveApproximations"};
    for (const Case& c : cases)
        for (const char* type : solvers)
            for (bool operatingPoint : {false, true}) {
                SCOPED_TRACE(std::string(c.label) + ", " + type + (operatingPoint ? ", operating point" : ", zero"));
                // The nonlinear solvers share one property set; relaxation settings are included
                // for every one of them.
                std::string solverXml = "<Solver Type=\"Linear\"/>";
                if (std::string(type) != "Linear")
                    solverXml = "<Solver Type=\"" + std::string(type) +
                                "\"><Properties RelativeTollerance=\"1e-6\" AbsoluteTollerance=\"1e-6\" "
                                "MaxIterations=\"20\" InitialRelaxation=\"0.5\" MinRelaxation=\"0.05\" "
                                "MaxRelaxation=\"1\" Growth=\"1.2\" Reduction=\"0.5\"/></Solver>";
                // From the operating point, the same solver element is used both inside
                // InitialCondition and for the analysis itself.
                const std::string analysisXml =
                    operatingPoint ? "<Analysis Type=\"AC\"><InitialCondition Type=\"OperatingPoint\">" + solverXml +
                                         "</InitialCondition>" + solverXml + "</Analysis>"
                                   : "<Analysis Type=\"AC\"><InitialCondition Type=\"Zero\"/>" + solverXml +
                                         "</Analysis>";
                // Read without ready, so the refusal is expected from the init call below.
                auto circuit = readCircuit(systemXml(circuitGraph("G", input + c.body + outputs({"in"}) + analysisXml)));
                // Only a linear solver of the operating point factorises it
                // there, and meets the singularity first; floating nodes are
                // found in the structure of the mode the circuit runs in,
                // before any solve.
                const bool beforeAnySolve = std::string(c.label) == "floating nodes";
                // A pivot that is small but not zero lets the operating point
                // be solved; the equations it runs on are refused after.
                const bool smallPivot = std::string(c.label) == "node held by 1e38 ohm";
                // Only the case of a linear solver on the operating-point start names the
                // operating point's equations, and not for floating nodes or the small pivot.
                const std::string equations =
                    operatingPoint && std::string(type) == "Linear" && !beforeAnySolve && !smallPivot
                                                  ? "the equations of the operating point"
                                                  : "the equations";
                // RF = 1e38 Ω is 1e-38 S against RIN's 0.001 S, a span of 1e35, far beyond the
                // roughly 1e-16 relative step of double.
                const std::string why =
                    smallPivot ? " have no unique solution that double precision can find: their conductances span "
                                 "more than double precision separates, from 0.001 S (RIN) to 1e-38 S (RF)"
                               : " have no unique solution (the system is singular); they involve " + c.involved;
                // The whole message must match exactly, including the graph name at its end.
                EXPECT_TRUE(throwsExactly<QELException>([&] { circuit->init(); },
                                                        "Circuit: " + equations + why + ". Graph name=G"));
            }
}

// 3e9 V across 1 Ω + 1 Ω puts node a at 3e9 V, node b at 1.5e9 V and the current at 1.5e9 A, all
// beyond 1e9.
TEST(Circuit, OperatingPointOutOfRangeIsRefused) {
    const std::string body = element("Battery", "V", {"a", "GND"}, "Voltage=\"3e9\"") +
                             element("Resistor", "R", {"a", "b"}, "Resistance=\"1\"") +
                             element("Resistor", "R2", {"b", "GND"}, "Resistance=\"1\"") +
                             transientFromOperatingPoint();
    // No inputs or outputs are declared; init alone finds the operating point and refuses it.
    auto circuit = readCircuit(systemXml(circuitGraph("G", body)));
    EXPECT_TRUE(throwsExactly<QELException>(
        [&] { circuit->init(); }, "The operating point of Circuit G lies beyond 1e9 V or A: it could not be found."));
}

// Two ideal voltages on one node, or any loop of them, leave the system
// without a solution (or with many): refused when the circuit is built,
// whatever the sources' forms, rather than solved into a number.
TEST(Circuit, ContradictorySourcesAreRefused) {
    // A load on node a and a DC linear analysis, appended to every case.
    const std::string rest = element("Resistor", "R", {"a", "GND"}, "Resistance=\"1000\"") +
                             "<Analysis Type=\"DC\"><Solver Type=\"Linear\"/></Analysis>";
    // Appended to a Battery's attributes to select the branch form instead of the fixed form.
    const std::string branch = " UseFixedVoltage=\"false\"";
    struct Case {
        const char* label;
        std::string body;
        // The expected init message for the case, matched exactly.
        std::string message; // empty: accepted
    } cases[] = {
        {"two batteries, fixed form", element("Battery", "V1", {"a", "GND"}, "Voltage=\"1\"") +
                                          element("Battery", "V2", {"a", "GND"}, "Voltage=\"2\""),
         "Circuit: node a is fixed by both V1 and V2. Graph name=G"},
        {"two batteries, branch form",
         element("Battery", "V1", {"a", "GND"}, "Voltage=\"1\"" + branch) +
             element("Battery", "V2", {"a", "0"}, "Voltage=\"2\"" + branch),
         "Circuit: node a is fixed by both V1 and V2. Graph name=G"},
        {"fixed and branch form, ground first", element("Battery", "V1", {"a", "GND"}, "Voltage=\"1\"") +
                                                    element("Battery", "V2", {"GND", "a"}, "Voltage=\"2\"" + branch),
         "Circuit: node a is fixed by both V1 and V2. Graph name=G"},
        {"battery and input source", element("Battery", "V1", {"a", "GND"}, "Voltage=\"1\"") +
                                         element("VoltageInputSource", "VIN", {"a", "GND"}, "InputNumber=\"0\""),
         "Circuit: node a is fixed by both V1 and VIN. Graph name=G"},
        {"amplifier output on a battery's node",
         element("Battery", "V1", {"a", "GND"}, "Voltage=\"1\"") +
             element("Resistor", "RI", {"i", "GND"}, "Resistance=\"1\"") +
             element("IdealAmplifier", "X", {"i", "a"}, "Gain=\"2\""),
         "Circuit: node a is fixed by both V1 and X. Graph name=G"},
        {"op-amp output on a differential amplifier's",
         element("IdealDifferentialAmplifier", "D", {"p", "n", "a"}, "Gain=\"2\"") +
             element("Resistor", "RP", {"p", "GND"}, "Resistance=\"1\"") +
             element("Resistor", "RN", {"n", "GND"}, "Resistance=\"1\"") + element("OpAmp", "U", {"p", "a", "n"}),
         "Circuit: node a is fixed by both D and U. Graph name=G"},
        {"a loop of three sources", element("Battery", "V1", {"a", "b"}, "Voltage=\"1\"") +
                                        element("Battery", "V2", {"b", "GND"}, "Voltage=\"1\"") +
                                        element("Resistor", "RB", {"b", "c"}, "Resistance=\"1\"") +
                                        element("Battery", "V3", {"a", "GND"}, "Voltage=\"2\""),
         "Circuit: node a is fixed by both V1 and V3. Graph name=G"},
        {"a source from ground to ground", element("Battery", "V1", {"GND", "0"}, "Voltage=\"1\""),
         "Circuit: V1 imposes a voltage between node 0 and itself. Graph name=G"},
        {"a source from a node to itself", element("Battery", "V1", {"a", "a"}, "Voltage=\"1\""),
         "Circuit: V1 imposes a voltage between node a and itself. Graph name=G"},
        {"sources in series", element("Battery", "V1", {"a", "b"}, "Voltage=\"1\"") +
                                  element("Battery", "V2", {"b", "GND"}, "Voltage=\"2\"") +
                                  element("Resistor", "RB", {"b", "c"}, "Resistance=\"1\""),
         ""},
        {"one source per node", element("Battery", "V1", {"a", "GND"}, "Voltage=\"1\"") +
                                    element("Battery", "V2", {"b", "GND"}, "Voltage=\"2\"") +
                                    element("Resistor", "RB", {"b", "c"}, "Resistance=\"1\""),
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // One input is declared in every case, so VIN's InputNumber 0 is valid and only the
        // conflict between sources is refused.
        auto circuit = readCircuit(systemXml(circuitGraph("G", systemInputs(1) + c.body + rest)));
        if (c.message.empty()) {
            // Sources in series, or one source per node, give a solvable system and must be
            // accepted.
            EXPECT_NO_THROW(circuit->init());
        } else {
            EXPECT_TRUE(throwsExactly<QELException>([&] { circuit->init(); }, c.message));
        }
    }
}

// Zeroing both capacitances at run time costs one sample and leaves the circuit running.
TEST(Circuit, UnfactorisableMatrixAtRunTimeCostsOneSample) {
    // A capacitive divider: with both capacitances 0, "out" has no conductance left.
    auto circuit = ready(readCircuit(systemXml(circuitGraph(
        "CC", systemInputs(1) + element("VoltageInputSource", "Vin", {"in", "GND"}, "InputNumber=\"0\"") +
                  element("Capacitor", "C1", {"in", "out"}, "Capacitance=\"1e-6\"") +
                  element("Capacitor", "C2", {"out", "GND"}, "Capacitance=\"1e-6\"") + outputs({"out"}) +
                  transientFromZero()))));
    // Six samples at 3 kHz: three before the change and three after.
    const std::vector<float> x = circuitSine(6, 3000.0);
    const std::vector<float> firstOut = run(*circuit, std::vector<float>(x.begin(), x.begin() + 3));
    // A control may not empty a capacitor; a new description may.
    circuit->getContext()->getElement("C1")->propertiesChanged({{"Capacitance", "0"}});
    circuit->getContext()->getElement("C2")->propertiesChanged({{"Capacitance", "0"}});
    const std::vector<float> y = run(*circuit, std::vector<float>(x.begin() + 3, x.end()));
    // The sample of the failed factorisation repeats the last output; the
    // later ones are solved with the factors kept.
    EXPECT_EQ(y[0], firstOut.back());
    // No matrix change is left pending once the failed sample has passed.
    EXPECT_FALSE(circuit->getMNAContext()->isMatrixChanged());
    for (float v : y) EXPECT_TRUE(std::isfinite(v));
}

// Checks that a block size must be set and positive, never shrinks the buffers, and caps the
// length of a block.
TEST(Circuit, BlockSizeRefusals) {
    auto circuit = readCircuit(rcLowPass("Trapezoidal"));
    // init without ready, so no maximum block size has been set yet.
    circuit->init();
    std::vector<float> x(17, 0.0f);
    std::vector<const float*> inputs{x.data()};
    EXPECT_TRUE(throwsExactly<QELException>([&] { circuit->process(inputs, 1); },
                                            "Circuit: maxBlockSize is not set. Circuit name: RC"));
    // Zero is refused; the message text is matched exactly as written.
    EXPECT_TRUE(throwsExactly<QELException>([&] { circuit->setMaxBlockSize(0); }, "Graph: Invalid maxBlockSize0"));
    circuit->setMaxBlockSize(16);
    float* buffer = circuit->getResult(0);
    // Setting a smaller size keeps 16 and the same result buffer, so pointers already handed out
    // stay valid.
    circuit->setMaxBlockSize(8);
    EXPECT_EQ(circuit->getMaxBlockSize(), 16u);
    EXPECT_EQ(circuit->getResult(0), buffer);
    // 17 samples exceed the maximum of 16 and are refused, while 16 below is accepted.
    EXPECT_TRUE(throwsExactly<QELException>(
        [&] { circuit->process(inputs, 17); },
        "maxBlockSize is less than input size. Circuit name: RC maxBlockSize: 16 input size:17"));
    circuit->process(inputs, 16);
}

// A bare circuit shows init's checks in order: analysis, solver, context, then DC solver. Each is
// set in turn to reach the next.
TEST(Circuit, InitRefusals) {
    auto bare = [] {
        // Named "X" so each message can be checked with the circuit's name.
        auto circuit = std::make_shared<qel::Circuit>();
        circuit->setName("X");
        return circuit;
    };
    {
        auto circuit = bare();
        EXPECT_TRUE(throwsExactly<QELException>([&] { circuit->init(); }, "Analysis is not set for Circuit X"));
        circuit->setAnalysis(std::make_unique<qel::Analysis>());
        EXPECT_TRUE(
            throwsExactly<QELException>([&] { circuit->init(); }, "Analysis: Solver is not set for Circuit X"));
        auto analysis = std::make_unique<qel::Analysis>();
        analysis->solver = std::make_shared<qel::LinearSolver>();
        // An AC analysis with no DC solver, so once a context is set the DC-solver check fires.
        analysis->analysisType = qel::analysis_type::AC;
        circuit->setAnalysis(std::move(analysis));
        EXPECT_TRUE(throwsExactly<QELException>([&] { circuit->init(); }, "Context not set for Circuit X"));
        circuit->setContext(std::make_shared<qel::MNAContext>());
        EXPECT_TRUE(throwsExactly<QELException>([&] { circuit->init(); }, "DC Solver is not set for Circuit X"));
    }
    // R of 1 Ω and C of 1 F shared by most cases; only the surrounding elements and the analysis
    // change.
    const std::string rc = element("Resistor", "R", {"in", "out"}, "Resistance=\"1\"") +
                           element("Capacitor", "C", {"out", "GND"}, "Capacitance=\"1\"") + outputs({"out"});
    struct Case {
        const char* label;
        std::string body;
        std::string message;
        // Selects InvalidArgumentException over QELException for the input-number cases.
        bool invalidArgument = false;
    } cases[] = {
        {"user initial condition",
         systemInputs(1) + element("VoltageInputSource", "Vin", {"in", "GND"}, "InputNumber=\"0\"") + rc +
             "<Analysis Type=\"AC\"><InitialCondition Type=\"User\"/><Solver Type=\"Linear\"/></Analysis>",
         "Invalid initial condition for Circuit G"},
        {"input number beyond the inputs",
         systemInputs(1) + element("VoltageInputSource", "Vin", {"in", "GND"}, "InputNumber=\"1\"") + rc +
             transientFromZero(),
         "InputNumber 1 is not an input of the circuit (number of inputs: 1). VoltageInputSource name=Vin", true},
        {"negative input number",
         systemInputs(2) + element("VoltageInputSource", "Vin", {"in", "GND"}, "InputNumber=\"-1\"") + rc +
             transientFromZero(),
         "InputNumber -1 is not an input of the circuit (number of inputs: 2). VoltageInputSource name=Vin", true},
        {"input source without circuit inputs",
         element("VoltageInputSource", "Vin", {"in", "GND"}, "InputNumber=\"0\"") + rc + transientFromZero(),
         "InputNumber 0 is not an input of the circuit (number of inputs: 0). VoltageInputSource name=Vin", true},
        {"no ordinary node", element("Battery", "V", {"a", "GND"}, "Voltage=\"1\"") +
                                 "<Analysis Type=\"DC\"><Solver Type=\"Linear\"/></Analysis>",
         "No MNA nodes."},
        {"singular matrix", element("Resistor", "R", {"a", "GND"}, "Resistance=\"1\"") +
                                element("Capacitor", "C", {"a", "b"}, "Capacitance=\"1\"") +
                                "<Analysis Type=\"DC\"><Solver Type=\"Linear\"/></Analysis>",
         "Circuit: the equations have no unique solution (the system is singular); they involve node b, which no "
         "conductive path ties to ground. Graph name=G"},
    };
    // Each case reads its own circuit and must fail at init with the exact message and exception
    // type.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto circuit = readCircuit(systemXml(circuitGraph("G", c.body)));
        if (c.invalidArgument)
            EXPECT_TRUE(throwsExactly<qel::InvalidArgumentException>([&] { circuit->init(); }, c.message));
        else
            EXPECT_TRUE(throwsExactly<QELException>([&] { circuit->init(); }, c.message));
    }
    // A source that is not a finite number never reaches the operating
    // point: the reader refuses it.
    EXPECT_TRUE(throwsExactly<qel::InvalidArgumentException>(
        [] {
            // The NaN voltage is refused while the description is read, before any circuit exists
            // to initialise.
            readCircuit(systemXml(circuitGraph(
                "G", element("Battery", "V", {"a", "GND"}, "Voltage=\"nan\"") +
                         element("Resistor", "R", {"a", "b"}, "Resistance=\"1\"") +
                         element("Capacitor", "C", {"b", "GND"}, "Capacitance=\"1\"") +
                         transientFromOperatingPoint())));
        },
        "Voltage must be a finite number. Battery name=V, value=nan"));
}

// Covers refusals in process and property changes, then Bypass and Off, and then the return to
// solving.
TEST(Circuit, ProcessRefusalsAndSwitches) {
    auto circuit = readCircuit(rcLowPass("Trapezoidal"));
    std::vector<float> x{1.0f, 2.0f, 3.0f};
    // Filled with 9 so that any sample process writes can be told apart from untouched ones.
    std::vector<float> out(3, 9.0f);
    std::vector<const float*> inputs{x.data()};
    std::vector<float*> outputs{out.data()};
    // Processing before init is refused.
    EXPECT_TRUE(throwsExactly<QELException>([&] { circuit->process(inputs, outputs, 3); },
                                            "Circuit is not initialized. Circuit Name: RC"));
    ready(circuit, 8);
    // An empty input list against the one declared input is refused.
    std::vector<const float*> none;
    EXPECT_TRUE(throwsExactly<QELException>(
        [&] { circuit->process(none, outputs, 3); },
        "Circuit:process: number of inputs does not match the number of arrays in the input vector. Circuit Name: RC"));
    // Two output arrays against the one declared output are refused.
    std::vector<float*> two{out.data(), out.data()};
    EXPECT_TRUE(throwsExactly<QELException>(
        [&] { circuit->process(inputs, two, 3); },
        "Circuit:process: number of outputs does not match the number of arrays in the output vector. Circuit "
        "Name: RC"));
    // A solver property set through the circuit is refused with its own exception type.
    EXPECT_TRUE(throwsExactly<qel::OperationNotSupportedException>(
        [&] { circuit->propertyChanged("Analysis.Solver.MaxIterations", 4.0f); },
        "Solver: Cannot change the property MaxIterations"));

    circuit->propertyChanged("Bypass", 1.0f);
    circuit->process(inputs, outputs, 3);
    // With Bypass on, each input sample is copied to the output unchanged.
    EXPECT_EQ(out, x);
    circuit->propertyChanged("Bypass", 0.0f);
    circuit->propertyChanged("Off", 1.0f);
    circuit->process(inputs, outputs, 3);
    // With Off on, the output is all zeros.
    EXPECT_EQ(out, std::vector<float>(3, 0.0f));
    // Nothing was solved while bypassed or off: the circuit starts from rest.
    circuit->propertyChanged("Off", 0.0f);
    circuit->process(inputs, outputs, 1);
    // The first solved sample equals the first trapezoidal step sample, 1/97 ≈ 0.0103, so the
    // inputs 1, 2, 3 seen while bypassed or off left no state behind.
    EXPECT_NEAR(out[0], trapezoidalReference({1.0f})[0], 1e-7);
}

TEST(Circuit, BypassNeedsAsManyInputsAsOutputs) {
    // Two inputs, one output; the source reads input 1. With one output and two inputs, Bypass has
    // no one-to-one copy to make.
    auto circuit = ready(readCircuit(systemXml(circuitGraph(
        "B", systemInputs(2) + element("VoltageInputSource", "V", {"a", "GND"}, "InputNumber=\"1\"") +
                 element("Resistor", "R", {"a", "b"}, "Resistance=\"1\"") + outputs({"b"}) + transientFromZero()))));
    std::vector<float> x(2, 0.5f);
    std::vector<const float*> inputs{x.data(), x.data()};
    // Both input pointers share one buffer of 0.5.
    circuit->process(inputs, 2);
    // Node b carries no load other than R, so no current flows and b equals a at exactly 0.5.
    EXPECT_EQ(circuit->getResult(0)[1], 0.5f);
    circuit->propertyChanged("Bypass", 1.0f);
    // Bypass is refused only when it is used, because the counts of inputs and outputs differ.
    EXPECT_TRUE(throwsExactly<QELException>(
        [&] { circuit->process(inputs, 2); },
        "Circuit:doBypass: number of inputs does not match the number of outputs. Circuit Name: B"));
}

} // namespace
