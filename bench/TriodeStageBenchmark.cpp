// The 12AX7 common-cathode stage run through the driver (part of
// bench_circuit, whose main is in CircuitBenchmark.cpp), in blocks of 480
// host samples of a 1 kHz sine at 0.5 V: microseconds per sample at the
// stage's own rate ("us_per_sample") and the real-time factor at that rate
// ("realtime": seconds of audio per second of processing), with the tube's
// tables and with its closed formulas. The solver is Newton with tolerances
// of a millionth (RelativeTollerance and AbsoluteTollerance 1e-6).
//
// Beside it, ngspice's transient of the same stage (the same formulas as
// behavioural sources): one second of the same sine with a time step and a
// largest step of one sample period at 48 kHz, timed from the start of the
// ngspice process to its end, so start-up and netlist parsing count too.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "bench/DriverSineRun.h"
#include "tests/engine/circuit/TriodeStage.h"

namespace {

void TriodeStage(benchmark::State& state) {
    const float rate = static_cast<float>(state.range(0));
    const bool tables = state.range(1) != 0;
    const int64_t samples = benchsupport::runSineThroughDriver(state, triodestage::description(tables), rate);
    const double seconds = static_cast<double>(samples) / rate;
    state.counters["realtime"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
}

void NgspiceTriodeStage(benchmark::State& state) {
    if (std::system("ngspice --version >/dev/null 2>&1") != 0) {
        state.SkipWithError("ngspice is not installed (scripts/setup installs it)");
        return;
    }
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("quorvex-bench-ngspice-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::filesystem::path netlist = dir / "stage.cir";
    {
        std::ofstream out(netlist);
        out << triodestage::netlist("VIN in 0 DC 0 SIN(0 0.5 1000)", "tran 20.833333u 1 0 20.833333u\nquit");
    }
    const std::string command = "ngspice -b '" + netlist.string() + "' >/dev/null 2>&1";
    double audioSeconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) == -1) {
            state.SkipWithError("ngspice could not be started");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        audioSeconds += 1.0;
    }
    std::filesystem::remove_all(dir);
    state.counters["realtime"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(NgspiceTriodeStage)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

BENCHMARK(TriodeStage)
    ->ArgNames({"rate", "tables"})
    ->Args({48000, 1})
    ->Args({48000, 0})
    ->Args({192000, 1})
    ->Args({192000, 0})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
