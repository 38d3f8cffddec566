// Cross-check against an independent simulator: the transient of an RC ladder
// computed by ngspice (batch mode, trapezoidal integration, resampled onto the
// 48 kHz grid) and by a circuit read from a description.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "tests/engine/circuit/CircuitTestSupport.h"

namespace {

namespace fs = std::filesystem;

constexpr double sampleRate = 48000.0;
constexpr int sections = 4;
constexpr int samples = 480; // 10 ms
constexpr double frequency = 1000.0;

class ScratchFolder {
public:
    ScratchFolder()
        : path(fs::temp_directory_path() / ("quorvex-ngspice-" + std::to_string(::getpid()))) {
        fs::create_directories(path);
    }
    ~ScratchFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    const fs::path path;
};

bool ngspiceAvailable() { return std::system("command -v ngspice >/dev/null 2>&1") == 0; }

// v(n<sections>) at t = n / 48000 for n = 0 … samples-1, or empty when
// ngspice failed.
std::vector<double> ngspiceLadder(const fs::path& folder) {
    const double step = 1.0 / sampleRate;
    std::ostringstream netlist;
    netlist.precision(17);
    netlist << "* RC ladder\nV1 n0 0 SIN(0 1 " << frequency << ")\n";
    for (int k = 1; k <= sections; ++k)
        netlist << "R" << k << " n" << k - 1 << " n" << k << " 1k\nC" << k << " n" << k << " 0 100n\n";
    netlist << ".options method=trap\n"
            << ".tran " << step << " " << (samples - 1) * step << " 0 " << step << "\n"
            << ".control\nrun\nlinearize v(n" << sections << ")\nset wr_singlescale\noption numdgt=12\n"
            << "wrdata " << (folder / "out.txt").string() << " v(n" << sections << ")\nquit\n.endc\n.end\n";
    std::ofstream(folder / "ladder.cir") << netlist.str();
    const std::string command = "cd '" + folder.string() + "' && ngspice -b ladder.cir >ngspice.log 2>&1";
    if (std::system(command.c_str()) != 0) return {};
    std::vector<double> values;
    std::ifstream result(folder / "out.txt");
    double time = 0.0, value = 0.0;
    while (result >> time >> value) values.push_back(value);
    return values;
}

TEST(NgspiceCrossCheck, RCLadderTransientAt48kHz) {
    if (!ngspiceAvailable()) GTEST_SKIP() << "ngspice is not installed (scripts/setup installs it)";
    ScratchFolder folder;
    const std::vector<double> reference = ngspiceLadder(folder.path);
    ASSERT_EQ(reference.size(), static_cast<size_t>(samples)) << "see " << (folder.path / "ngspice.log");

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
