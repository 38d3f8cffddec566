// Cross-check against an independent simulator: the transient of an RC ladder
// computed by ngspice (batch mode, trapezoidal integration, resampled onto the
// 48 kHz grid) and by a circuit read from a description.

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <sstream>

#include "Ngspice.h"
#include "tests/engine/circuit/CircuitTestSupport.h"

namespace {

constexpr double sampleRate = 48000.0;
constexpr int sections = 4;
constexpr int samples = 480; // 10 ms
constexpr double frequency = 1000.0;

// v(n<sections>) at t = n / 48000 for n = 0 … samples-1, with ngspice's log.
ngspice::Result ngspiceLadder() {
    const double step = 1.0 / sampleRate;
    std::ostringstream netlist;
    netlist.precision(17);
    netlist << "* RC ladder\nV1 n0 0 SIN(0 1 " << frequency << ")\n";
    for (int k = 1; k <= sections; ++k)
        netlist << "R" << k << " n" << k - 1 << " n" << k << " 1k\nC" << k << " n" << k << " 0 100n\n";
    netlist << ".options method=trap\n"
            << ".tran " << step << " " << (samples - 1) * step << " 0 " << step << "\n"
            << ".control\nrun\nlinearize v(n" << sections << ")\nset wr_singlescale\noption numdgt=12\n"
            << "wrdata @WAVE@ v(n" << sections << ")\nquit\n.endc\n.end\n";
    return ngspice::run(netlist.str());
}

TEST(NgspiceCrossCheck, RCLadderTransientAt48kHz) {
    if (!ngspice::available()) GTEST_SKIP() << "ngspice is not installed (scripts/setup installs it)";
    const ngspice::Result spice = ngspiceLadder();
    const std::vector<double>& reference = spice.wave;
    ASSERT_EQ(reference.size(), static_cast<size_t>(samples)) << spice.log;

    auto circuit = circuittest::ready(circuittest::readCircuit(circuittest::rcLadder(sections, "1000", "100e-9")));
    std::vector<float> x(samples);
    for (int n = 0; n < samples; ++n) x[n] = static_cast<float>(std::sin(2.0 * M_PI * frequency * n / sampleRate));
    const std::vector<float> y = circuittest::run(*circuit, x);

    // ngspice refines its first steps and is resampled linearly; both are
    // second-order accurate, so they agree to the trapezoidal truncation
    // error at 48 kHz, (ωT)²/12 ≈ 1.4e-3 of the 1 V input for 1 kHz.
    double worst = 0.0;
    for (int n = 0; n < samples; ++n) worst = std::max(worst, std::abs(y[n] - reference[n]));
    EXPECT_LT(worst, 2e-3);
    std::cout << "largest difference to ngspice: " << worst << " V\n";
}

} // namespace
