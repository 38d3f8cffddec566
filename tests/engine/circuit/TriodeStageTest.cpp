// The 12AX7 common-cathode stage run from a system description through the
// driver: its operating point against a bisection written here and against
// ngspice (the same current formulas as behavioural sources), its gain and
// harmonics against ngspice, the Newton iteration's behaviour on a loud
// sweep and on a NaN sample, and the stage oversampled four times.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <iostream>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "Ngspice.h"
#include "TriodeStage.h"
#include "engine/circuit/Analysis.h"
#include "engine/circuit/Circuit.h"
#include "engine/circuit/MNAContext.h"
#include "engine/circuit/NewtonSolver.h"
#include "engine/core/Driver.h"
#include "engine/core/QELException.h"
#include "tests/engine/ExceptionTestSupport.h"
#include "tests/engine/elements/ElementTestSupport.h"
#include "tests/support/RealTimeGuard.h"

namespace {

constexpr double triodeStageRate = 48000.0;
constexpr int64_t maxBlock = 480;

// Koren's 12AX7 anode current, written out from its definition.
double anodeCurrent(double vgk, double vpk) {
    if (vpk <= 0) return 0;
    double e1 = (vpk / 600.0) * std::log(1 + std::exp(600.0 * (0.01 + vgk / std::sqrt(300.0 + vpk * vpk))));
    return 2 * std::pow(e1, 1.4) / 1060.0;
}

struct OperatingPoint {
    double plate, cathode;
};

// With no grid current (the grid sits 1.4 V below the cathode, past -Vc),
// the grid rests at 0 V and the cathode current Vk/Rk is the anode current:
// bisect Ia(-Vk, Vp - Vk) = Vk/Rk with Vp = 300 - Rp·Vk/Rk.
OperatingPoint bisectOperatingPoint() {
    using namespace triodestage;
    double lo = 0, hi = supply * cathodeResistor / (plateResistor + cathodeResistor);
    for (int i = 0; i < 200; ++i) {
        double vk = 0.5 * (lo + hi);
        double ik = vk / cathodeResistor;
        double vp = supply - plateResistor * ik;
        (anodeCurrent(-vk, vp - vk) > ik ? lo : hi) = vk;
    }
    double vk = 0.5 * (lo + hi);
    return {supply - plateResistor * vk / cathodeResistor, vk};
}

// Root mean square and mean of y[from, end).
std::pair<double, double> rmsAndMean(const std::vector<double>& y, size_t from) {
    double squares = 0, sum = 0;
    for (size_t n = from; n < y.size(); ++n) {
        squares += y[n] * y[n];
        sum += y[n];
    }
    const auto count = static_cast<double>(y.size() - from);
    return {std::sqrt(squares / count), sum / count};
}

// The stage with its cathode returned to -5 V through 10 kΩ, and beside it an
// unrelated 1k/1k divider on the input (output "d").
std::string negativeCathodeDescription(const std::string& analysisXml) {
    using circuittest::element;
    std::string body = triodestage::elements(true, true);
    const std::string rk = element("Resistor", "RK", {"k", "GND"}, "Resistance=\"1500\"");
    body.replace(body.find(rk), rk.size(),
                 element("Resistor", "RK", {"k", "ksup"}, "Resistance=\"10e3\"") +
                     element("Battery", "VK", {"ksup", "GND"}, "Voltage=\"-5\""));
    body += element("Resistor", "R1", {"in", "d"}, "Resistance=\"1000\"") +
            element("Resistor", "R2", {"d", "GND"}, "Resistance=\"1000\"");
    const circuittest::Nodes nodes = {"out", "p", "k", "g", "d"};
    return circuittest::systemXml(
        circuittest::circuitGraph("Stage", circuittest::systemInputs(1) + body + circuittest::outputs(nodes) +
                                               analysisXml),
        circuittest::systemOutputs("Stage", nodes));
}

// Amplitude of frequency f (Hz) in y[from, from + count), by correlation over whole periods.
double amplitude(const std::vector<double>& y, size_t from, size_t count, double f) {
    std::complex<double> sum = 0;
    for (size_t n = 0; n < count; ++n)
        sum += y[from + n] * std::polar(1.0, -2.0 * std::numbers::pi * f * static_cast<double>(n) / triodeStageRate);
    return 2.0 * std::abs(sum) / static_cast<double>(count);
}

double dB(double value) { return 20.0 * std::log10(value); }

std::vector<float> triodeStageSine(double amplitudeVolts, double frequency, size_t count) {
    std::vector<float> x(count);
    for (size_t n = 0; n < count; ++n)
        x[n] = static_cast<float>(amplitudeVolts * std::sin(2.0 * std::numbers::pi * frequency * n / triodeStageRate));
    return x;
}

class TriodeStage : public ::testing::Test {
protected:
    void build(const std::string& description) {
        driver = qel::Driver::create();
        std::istringstream stream(description);
        driver->init(stream);
        driver->setMaxBlockSize(maxBlock);
        driver->setSamplingRate(static_cast<float>(triodeStageRate));
        circuit = std::dynamic_pointer_cast<qel::Circuit>(driver->getGraph("Stage"));
        ASSERT_TRUE(circuit);
        newton = dynamic_cast<qel::NewtonSolver*>(circuit->getAnalysis()->solver.get());
    }

    // Runs x through the driver in blocks of the given size; one vector per system output.
    std::vector<std::vector<double>> run(const std::vector<float>& x, size_t block = maxBlock) {
        const size_t outputs = driver->getOutputs()->size();
        std::vector<std::vector<double>> y(outputs);
        for (size_t at = 0; at < x.size(); at += block) {
            const size_t n = std::min(block, x.size() - at);
            driver->process({x.data() + at}, n);
            for (size_t o = 0; o < outputs; ++o) {
                const float* out = (*driver->getOutputs())[o];
                y[o].insert(y[o].end(), out, out + n);
            }
        }
        return y;
    }

    std::shared_ptr<qel::Driver> driver;
    std::shared_ptr<qel::Circuit> circuit;
    qel::NewtonSolver* newton = nullptr;
};

TEST_F(TriodeStage, OperatingPointAgreesWithBisectionAndNgspice) {
    const OperatingPoint reference = bisectOperatingPoint();
    ngspice::Result spice;
    if (ngspice::available()) {
        spice = ngspice::run(triodestage::netlist("VIN in 0 DC 0", "op\nprint v(p) v(k) v(g)"));
        ASSERT_TRUE(spice.ran) << spice.log;
        EXPECT_NEAR(spice.printed["v(p)"], reference.plate, 1e-4 * reference.plate);
        EXPECT_NEAR(spice.printed["v(k)"], reference.cathode, 1e-4 * reference.cathode);
    } else {
        ADD_FAILURE() << "ngspice is not installed (scripts/setup installs it)";
    }
    for (bool tables : {true, false}) {
        build(triodestage::description(tables));
        std::vector<std::vector<double>> y = run(std::vector<float>(64, 0.0f));
        for (size_t n : {size_t(0), size_t(63)}) {
            EXPECT_NEAR(y[1][n], reference.plate, 5e-3 * reference.plate) << "tables " << tables;
            EXPECT_NEAR(y[2][n], reference.cathode, 5e-3 * reference.cathode) << "tables " << tables;
            EXPECT_NEAR(y[3][n], 0.0, 1e-3);
            EXPECT_NEAR(y[0][n], 0.0, 1e-5);
            if (spice.ran) {
                EXPECT_NEAR(y[1][n], spice.printed["v(p)"], 5e-3 * spice.printed["v(p)"]);
                EXPECT_NEAR(y[2][n], spice.printed["v(k)"], 5e-3 * spice.printed["v(k)"]);
            }
        }
    }
}

TEST_F(TriodeStage, SmallSignalGainAndHarmonicsAgreeWithNgspice) {
    if (!ngspice::available()) GTEST_FAIL() << "ngspice is not installed (scripts/setup installs it)";
    // Gain at 1 kHz: ngspice's AC analysis at the operating point against a
    // 10 mV sine through the stage.
    ngspice::Result ac = ngspice::run(triodestage::netlist("VIN in 0 DC 0 AC 1", "op\nac lin 1 1000 1000\nprint vdb(out)"));
    ASSERT_TRUE(ac.ran) << ac.log;
    const double spiceGain = ac.printed["vdb(out)"];
    build(triodestage::description(true));
    const size_t count = static_cast<size_t>(0.06 * triodeStageRate);
    std::vector<std::vector<double>> y = run(triodeStageSine(0.01, 1000.0, count));
    const size_t window = 960; // 20 periods
    const double gain = dB(amplitude(y[0], count - window, window, 1000.0) / 0.01);
    EXPECT_NEAR(gain, spiceGain, 0.05);
    std::cout << "gain at 1 kHz: " << gain << " dB, ngspice " << spiceGain << " dB\n";
    EXPECT_GT(gain, 25.0); // an amplifier, not a wire

    // A 1 V sine drives the grid from near cut-off into grid conduction:
    // second and third harmonic levels against ngspice's transient.
    const double drive = 1.0;
    ngspice::Result tran = ngspice::run(triodestage::netlist(
        "VIN in 0 DC 0 SIN(0 " + std::to_string(drive) + " 1000)",
        "tran 2.0833333333e-05 60m 0 1u\nlinearize v(out)\nwrdata @WAVE@ v(out)"));
    ASSERT_TRUE(tran.ran) << tran.log;
    ASSERT_GE(tran.wave.size(), count);
    build(triodestage::description(true));
    y = run(triodeStageSine(drive, 1000.0, count));
    for (int harmonic : {1, 2, 3}) {
        const double ours = dB(amplitude(y[0], count - window, window, 1000.0 * harmonic));
        const double theirs = dB(amplitude(tran.wave, count - window, window, 1000.0 * harmonic));
        EXPECT_NEAR(ours, theirs, harmonic == 1 ? 0.05 : 0.5) << "harmonic " << harmonic;
        std::cout << "harmonic " << harmonic << ": " << ours << " dBV, ngspice " << theirs << " dBV\n";
    }
}

TEST_F(TriodeStage, NewtonIterationsStayBoundedOnALoudSweep) {
    build(triodestage::description(true));
    ASSERT_NE(newton, nullptr);
    // 0 dBFS: a 1 V exponential sweep from 20 Hz to 20 kHz in half a second.
    const size_t count = static_cast<size_t>(0.5 * triodeStageRate);
    std::vector<float> x(count);
    const double k = std::log(1000.0) / static_cast<double>(count);
    double phase = 0;
    for (size_t n = 0; n < count; ++n) {
        x[n] = static_cast<float>(std::sin(phase));
        phase += 2.0 * std::numbers::pi * 20.0 * std::exp(k * static_cast<double>(n)) / triodeStageRate;
    }
    int most = 0;
    long total = 0;
    for (size_t n = 0; n < count; ++n) {
        driver->process({x.data() + n}, 1);
        most = std::max(most, newton->getLastIterations());
        total += newton->getLastIterations();
        ASSERT_TRUE(std::isfinite((*driver->getOutputs())[0][0])) << n;
    }
    // Never at the limit of 20 (which would be a failed solve), a few on average.
    EXPECT_LE(most, 10);
    EXPECT_LE(static_cast<double>(total) / count, 5.0);
}

TEST_F(TriodeStage, ANaNSampleDoesNotPoisonWhatFollows) {
    build(triodestage::description(true));
    std::vector<float> clean = triodeStageSine(0.5, 1000.0, 2400);
    std::vector<std::vector<double>> reference = run(clean);
    build(triodestage::description(true));
    std::vector<float> poisoned = clean;
    poisoned[1000] = std::numeric_limits<float>::quiet_NaN();
    std::vector<std::vector<double>> y = run(poisoned);
    // The failed sample repeats the previous output ...
    for (size_t o = 0; o < y.size(); ++o) EXPECT_EQ(y[o][1000], y[o][999]) << o;
    // ... and the stage goes on as if that one input sample had been lost:
    // the capacitors take their step again with the next sample's input.
    double worst = 0;
    for (size_t n = 1001; n < y[0].size(); ++n) {
        ASSERT_TRUE(std::isfinite(y[0][n])) << n;
        worst = std::max(worst, std::fabs(y[0][n] - reference[0][n]));
    }
    // Within the solver's tolerance and one sample's worth of capacitor
    // charge; counting the step twice instead rings by volts.
    EXPECT_LT(worst, 0.1);
}

TEST_F(TriodeStage, RunsInRealTime) {
    for (bool tables : {true, false}) {
        build(triodestage::description(tables));
        std::vector<float> x = triodeStageSine(1.0, 1000.0, 4 * maxBlock);
        driver->process({x.data()}, maxBlock); // the first block may set up what it needs
        x[2 * maxBlock + 7] = std::numeric_limits<float>::quiet_NaN(); // a failed solve must not build a message
        std::vector<const float*> inputs(1);
        EXPECT_TRUE(runsInRealTime([&] {
            for (size_t at = maxBlock; at < x.size(); at += maxBlock) {
                inputs[0] = x.data() + at;
                driver->process(inputs, maxBlock);
            }
        })) << "tables " << tables;
    }
}

// The small Newton step has a form for each instruction set level, chosen
// when the solver is built: each must do the same operations in the same
// order, so a loud input that drives the tube into cut-off and grid current
// gives the same bits at every level.
TEST_F(TriodeStage, EveryInstructionSetLevelGivesTheSameBits) {
    const std::vector<float> x = triodeStageSine(4.0, 1000.0, 2400);
    std::vector<std::vector<double>> first;
    for (auto level : elemtest::levelsHere()) {
        elemtest::LevelScope scope(level);
        build(triodestage::description(true));
        std::vector<std::vector<double>> y = run(x, 97);
        if (first.empty())
            first = y;
        else
            for (size_t o = 0; o < y.size(); ++o)
                for (size_t n = 0; n < y[o].size(); ++n)
                    ASSERT_EQ(y[o][n], first[o][n]) << "level " << level << " output " << o << " sample " << n;
    }
}

TEST_F(TriodeStage, OversampledFourTimesThroughTheDriver) {
    build(triodestage::oversampledDescription(true));
    EXPECT_EQ(circuit->getMNAContext()->getSamplingRate(), 4.0f * static_cast<float>(triodeStageRate));
    // Same small-signal gain as at the host rate: the stage's response is
    // flat at 1 kHz and the interpolator and decimator pass it unchanged.
    const size_t count = static_cast<size_t>(0.06 * triodeStageRate);
    std::vector<std::vector<double>> oversampled = run(triodeStageSine(0.01, 1000.0, count));
    build(triodestage::description(true));
    std::vector<std::vector<double>> plain = run(triodeStageSine(0.01, 1000.0, count));
    const size_t window = 960;
    const double a4 = amplitude(oversampled[0], count - window, window, 1000.0);
    const double a1 = amplitude(plain[0], count - window, window, 1000.0);
    EXPECT_NEAR(dB(a4), dB(a1), 0.1);
    EXPECT_GT(dB(a1 / 0.01), 25.0);
}

// Inside the circuit the system is solved in double precision: the output
// capacitor's companion currents (about 2 A) and the plate near 200 V leave
// no audible rounding noise on a silent input, whatever the tolerance.
TEST_F(TriodeStage, SilentInputGivesASilentOutput) {
    using triodestage::newtonSolver;
    for (const auto& [relative, absolute] : {std::pair{"1e-6", "1e-6"}, std::pair{"1e-4", "3e-2"}}) {
        SCOPED_TRACE(std::string(relative) + " / " + absolute);
        build(triodestage::description(true, triodestage::analysis(newtonSolver(relative, absolute, 20, true))));
        const std::vector<std::vector<double>> y = run(std::vector<float>(static_cast<size_t>(triodeStageRate / 2), 0.0f));
        const auto [rms, mean] = rmsAndMean(y[0], 0);
        std::cout << "silent input, tolerances " << relative << " / " << absolute << ": output rms " << rms
                  << " V, mean " << mean << " V\n";
        EXPECT_LT(rms, 1e-6);
        EXPECT_LT(std::fabs(mean), 1e-5);
    }
}

// A tolerance the per-sample solver cannot meet is no failure: every solve
// hands on its last iterate. The stage then sounds as it does with a
// tolerance it meets, instead of freezing at its operating point. The
// operating point is another matter: one that was not found would start the
// stage from anywhere.
TEST_F(TriodeStage, AToleranceNotMetKeepsTheLastIterate) {
    using triodestage::analysis;
    using triodestage::newtonSolver;
    const std::vector<float> x = triodeStageSine(0.5, 1000.0, 4800);
    build(triodestage::description(true));
    const std::vector<std::vector<double>> reference = run(x);
    const OperatingPoint op = bisectOperatingPoint();

    // Per sample the last iterate of a solve that never meets its tolerance
    // is taken as it stands.
    build(triodestage::description(true, analysis(newtonSolver("1e-30", "1e-30", 20, true))));
    std::vector<std::vector<double>> y = run(x);
    EXPECT_NEAR(y[1][0], op.plate, 5e-3 * op.plate);
    double worst = 0;
    for (size_t n = 0; n < x.size(); ++n) worst = std::max(worst, std::fabs(y[0][n] - reference[0][n]));
    EXPECT_LT(worst, 1e-6);

    // An operating point is never taken unconverged. Three iterations do
    // not find it from zero; stepping (with iterations of its own) does.
    build(triodestage::description(true, analysis(newtonSolver("1e-6", "1e-6", 20, true),
                                                  newtonSolver("1e-6", "1e-6", 3, false))));
    EXPECT_EQ(circuit->getAnalysis()->dcSolver->lastSolveUnconverged(), false);
    y = run(x);
    EXPECT_NEAR(y[1][0], op.plate, 1e-4 * op.plate);
    // A tolerance below what double precision resolves is met once the
    // equations are met as closely as rounding tells.
    build(triodestage::description(true, analysis(newtonSolver("1e-6", "1e-6", 20, true),
                                                  newtonSolver("1e-30", "1e-30", 200, false))));
    y = run(x);
    EXPECT_NEAR(y[1][0], op.plate, 1e-4 * op.plate);
}

// No node is held against ground: with the cathode returned to -5 V the
// operating point agrees with ngspice for all three iterative solvers, and an
// unrelated divider on the input divides.
TEST_F(TriodeStage, NegativeCathodeSupplyAgreesWithNgspice) {
    if (!ngspice::available()) GTEST_FAIL() << "ngspice is not installed (scripts/setup installs it)";
    const ngspice::Result spice = ngspice::run(
        triodestage::netlist("VIN in 0 DC 0", "op\nprint v(p) v(k) v(g)", "RK k ksup 10k\nVK ksup 0 DC -5"));
    ASSERT_TRUE(spice.ran) << spice.log;
    const double plate = spice.printed.at("v(p)");
    const double cathode = spice.printed.at("v(k)");
    const std::string newton = triodestage::newtonSolver("1e-6", "1e-6", 40, false);
    const std::string successive =
        "<Solver Type=\"SuccessiveApproximations\"><Properties RelativeTollerance=\"1e-6\" "
        "AbsoluteTollerance=\"1e-6\" InitialRelaxation=\"0.5\" MinRelaxation=\"0.05\" MaxRelaxation=\"1\" "
        "Growth=\"1.2\" Reduction=\"0.5\" MaxIterations=\"1000\"/></Solver>";
    // The simplified Newton solver settles away from the solution on this
    // stage (see the solver comparison): only the divider is checked with it.
    const std::string simplified =
        "<Solver Type=\"SimplifiedNewton\"><Properties RelativeTollerance=\"1e-6\" AbsoluteTollerance=\"1e-6\" "
        "MaxIterations=\"1000\"/></Solver>";
    std::vector<float> x(960, 0.0f);
    std::fill(x.begin() + 480, x.end(), 1.0f);
    for (const std::string& solver : {newton, successive, simplified}) {
        SCOPED_TRACE(solver);
        build(negativeCathodeDescription(triodestage::analysis(solver, newton)));
        const std::vector<std::vector<double>> y = run(x);
        if (solver != simplified) {
            for (size_t n : {size_t(0), size_t(479)}) {
                EXPECT_NEAR(y[1][n], plate, 1e-4 * plate);
                EXPECT_NEAR(y[2][n], cathode, 1e-4 * std::fabs(cathode));
            }
        }
        for (size_t n : {size_t(0), size_t(479)}) EXPECT_EQ(y[4][n], 0.0);
        for (size_t n : {size_t(480), size_t(959)}) EXPECT_NEAR(y[4][n], 0.5, 1e-9);
    }
    // A plate fed from -1 V (4 V above the cathode, the grid conducting):
    // against ngspice too.
    std::string description = negativeCathodeDescription(triodestage::analysis(newton, newton));
    const std::string supply = circuittest::element("Battery", "VS", {"sup", "GND"}, "Voltage=\"300\"");
    description.replace(description.find(supply), supply.size(),
                        circuittest::element("Battery", "VS", {"sup", "GND"}, "Voltage=\"-1\""));
    build(description);
    const std::vector<std::vector<double>> y = run(x);
    std::string lowSupply = triodestage::netlist("VIN in 0 DC 0", "op\nprint v(p) v(k) v(g)", "RK k ksup 10k\nVK ksup 0 DC -5");
    lowSupply.replace(lowSupply.find("VS sup 0 DC 300"), 15, "VS sup 0 DC -1");
    const ngspice::Result low = ngspice::run(lowSupply);
    ASSERT_TRUE(low.ran) << low.log;
    for (const auto& [output, node] : {std::pair{1, "v(p)"}, std::pair{2, "v(k)"}, std::pair{3, "v(g)"}})
        EXPECT_NEAR(y[static_cast<size_t>(output)][0], low.printed.at(node), 1e-4 * std::fabs(low.printed.at(node)) + 1e-6)
            << node;
    EXPECT_NEAR(y[4].back(), 0.5, 1e-9);
}

} // namespace
