// The JJEL34 stage run from a system description through the driver: its
// operating point against ngspice with the same current formulas as
// behavioural sources, and its small-signal gain against ngspice's AC
// analysis.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <iostream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "Ngspice.h"
#include "PentodeStage.h"
#include "engine/core/Driver.h"

namespace {

constexpr double pentodeStageRate = 48000.0;

// The stage for ngspice: anode, screen and grid currents of the JJEL34 with
// the models' formulas and cut-offs.
std::string netlist(const std::string& inputSource, const std::string& control) {
    return "JJEL34 stage\n"
           ".func e1(vgk, vsk) = (vsk/51.85)*ln(1+exp(51.85*(1/11.5+vgk/vsk)))\n"
           ".func ia(vgk, vpk, vsk) = 2*pwr(max(e1(vgk,max(vsk,1e-3)),0),1.35)/650.2*atan(vpk/25.4)\n"
           ".func is(vgk, vsk) = pwr(max(vgk+vsk/11.5,0),1.5)/6000\n"
           ".func ig(vgk) = (vgk+0.53 >= 0) ? 3.14e-4*pwr(min(vgk+0.53, 8),3) : 0\n"
           "VS sup 0 DC 300\n" +
           inputSource +
           "\n"
           "CIN in g 100n\nRG g 0 470k\nRP sup p 5k\nRS sup s 1k\nRK k 0 470\n"
           "BA p k I = ia(V(g,k), V(p,k), V(s,k))\nBS s k I = is(V(g,k), V(s,k))\nBG g k I = ig(V(g,k))\n"
           ".control\n" +
           control + "\n.endc\n.end\n";
}

std::vector<std::vector<double>> runPentodeStage(qel::Driver& driver, const std::vector<float>& x) {
    std::vector<std::vector<double>> y(4);
    for (size_t at = 0; at < x.size(); at += 480) {
        const size_t n = std::min<size_t>(480, x.size() - at);
        driver.process({x.data() + at}, n);
        for (size_t o = 0; o < 4; ++o) {
            const float* out = (*driver.getOutputs())[o];
            y[o].insert(y[o].end(), out, out + n);
        }
    }
    return y;
}

std::shared_ptr<qel::Driver> pentodeStageDriver() {
    auto driver = qel::Driver::create();
    std::istringstream stream(pentodestage::description());
    driver->init(stream);
    driver->setMaxBlockSize(480);
    driver->setSamplingRate(static_cast<float>(pentodeStageRate));
    return driver;
}

} // namespace

TEST(PentodeStage, OperatingPointAgreesWithNgspice) {
    if (!ngspice::available()) GTEST_FAIL() << "ngspice is not installed (scripts/setup installs it)";
    ngspice::Result spice = ngspice::run(netlist("VIN in 0 DC 0", "op\nprint v(p) v(s) v(k) v(g)"));
    ASSERT_TRUE(spice.ran) << spice.log;
    auto driver = pentodeStageDriver();
    const std::vector<std::vector<double>> y = runPentodeStage(*driver, std::vector<float>(64, 0.0f));
    const char* names[] = {"v(p)", "v(s)", "v(k)"};
    for (size_t o = 0; o < 3; ++o) {
        const double reference = spice.printed[names[o]];
        ASSERT_GT(reference, 1.0) << names[o]; // a working stage, not a cut-off one
        for (size_t n : {size_t(0), size_t(63)}) EXPECT_NEAR(y[o][n], reference, 5e-3 * reference) << names[o];
    }
    EXPECT_NEAR(y[3][63], 0.0, 1e-3);
    std::cout << "JJEL34 stage operating point: p " << y[0][63] << " (ngspice " << spice.printed["v(p)"] << "), s "
              << y[1][63] << " (" << spice.printed["v(s)"] << "), k " << y[2][63] << " (" << spice.printed["v(k)"]
              << ")\n";
    // Plate and screen currents in their working ranges (tens of mA, a few mA).
    EXPECT_GT((300.0 - y[0][63]) / 5000.0, 0.01);
    EXPECT_GT((300.0 - y[1][63]) / 1000.0, 0.001);
}

TEST(PentodeStage, SmallSignalGainAgreesWithNgspice) {
    if (!ngspice::available()) GTEST_FAIL() << "ngspice is not installed (scripts/setup installs it)";
    ngspice::Result ac = ngspice::run(netlist("VIN in 0 DC 0 AC 1", "op\nac lin 1 1000 1000\nprint vdb(p)"));
    ASSERT_TRUE(ac.ran) << ac.log;
    auto driver = pentodeStageDriver();
    const size_t count = static_cast<size_t>(0.06 * pentodeStageRate), window = 960;
    std::vector<float> x(count);
    for (size_t n = 0; n < count; ++n)
        x[n] = static_cast<float>(0.05 * std::sin(2.0 * std::numbers::pi * 1000.0 * n / pentodeStageRate));
    const std::vector<std::vector<double>> y = runPentodeStage(*driver, x);
    std::complex<double> sum = 0;
    for (size_t n = 0; n < window; ++n)
        sum += y[0][count - window + n] *
               std::polar(1.0, -2.0 * std::numbers::pi * 1000.0 * static_cast<double>(n) / pentodeStageRate);
    const double gain = 20.0 * std::log10(2.0 * std::abs(sum) / static_cast<double>(window) / 0.05);
    EXPECT_NEAR(gain, ac.printed["vdb(p)"], 0.2);
    std::cout << "JJEL34 stage gain at 1 kHz: " << gain << " dB (ngspice " << ac.printed["vdb(p)"] << " dB)\n";
}

TEST(PentodeStage, DeepCutOffIsAnOrdinaryState) {
    // A -150 V step on the grid cuts the tube off completely (exp underflows,
    // Koren's E1 is exactly 0): the plate rises to the supply, and every
    // sample is solved rather than dropped.
    auto driver = pentodeStageDriver();
    const std::vector<std::vector<double>> y = runPentodeStage(*driver, std::vector<float>(480, -150.0f));
    for (size_t n = 0; n < y[0].size(); ++n) ASSERT_TRUE(std::isfinite(y[0][n])) << n;
    EXPECT_NEAR(y[2][10], 0.0, 1e-3); // no cathode current
    EXPECT_NEAR(y[0][10], 300.0, 1e-2);
    // The grid leak discharges the input capacitor (47 ms): the plate stays at the supply for the whole block.
    EXPECT_NEAR(y[0][479], 300.0, 1e-2);
    EXPECT_LT(y[3][479], -100.0);
}
