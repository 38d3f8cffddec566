// quorvex-render on a long file, run as a user runs it: its wall time as a
// real-time factor ("realtime") and its peak resident memory ("peak_MB").
// The argument is the file's length in seconds; the peak must stay the same
// whatever the length. QUORVEX_RENDER_BENCH_DIR names the folder for the two
// files (the system's temporary folder otherwise).

#include <benchmark/benchmark.h>

#include <sndfile.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/render/AudioBuffer.h"
#include "tools/render/AudioFileWriter.h"

extern char** environ;

namespace {

constexpr double Rate = 48000.0;

std::string folder() {
    const char* dir = std::getenv("QUORVEX_RENDER_BENCH_DIR");
    return dir != nullptr ? std::string(dir) : std::filesystem::temp_directory_path().string();
}

// Programme-like stereo: two tones and a little noise, written a block at a time.
void writeInput(const std::string& path, long long seconds) {
    const auto total = static_cast<std::size_t>(seconds * static_cast<long long>(Rate));
    quorvex::tools::AudioFileWriter writer(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, Rate, total);
    const std::size_t block = 65536;
    quorvex::tools::AudioBuffer chunk(2, block, Rate);
    uint32_t state = 1;
    for (std::size_t start = 0; start < total; start += block) {
        const std::size_t n = std::min(block, total - start);
        for (std::size_t k = 0; k < n; ++k) {
            const double t = static_cast<double>(start + k) / Rate;
            state = state * 1664525u + 1013904223u;
            const float hiss = static_cast<float>(static_cast<int32_t>(state)) / 4294967296.0f * 0.02f;
            chunk.channel(0)[k] = static_cast<float>(0.3 * std::sin(2.0 * M_PI * 220.0 * t)) + hiss;
            chunk.channel(1)[k] = static_cast<float>(0.3 * std::sin(2.0 * M_PI * 330.0 * t)) - hiss;
        }
        writer.write(chunk, n);
    }
    writer.finish();
}

void RenderLongFile(benchmark::State& state) {
    const long long seconds = state.range(0);
    const std::string input = folder() + "/quorvex-render-bench-in.wav";
    const std::string output = folder() + "/quorvex-render-bench-out.wav";
    writeInput(input, seconds);
    std::vector<std::string> words{QUORVEX_RENDER_PROGRAM, input, output};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    double peakMegabytes = 0.0;
    double wall = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        pid_t pid = 0;
        if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
            state.SkipWithError("cannot start quorvex-render");
            break;
        }
        int status = 0;
        rusage usage{};
        if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("quorvex-render failed");
            break;
        }
        wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(wall);
        peakMegabytes = static_cast<double>(usage.ru_maxrss) / 1024.0;
    }
    state.counters["peak_MB"] = peakMegabytes;
    state.counters["realtime"] = wall > 0.0 ? static_cast<double>(seconds) / wall : 0.0;
    std::filesystem::remove(input);
    std::filesystem::remove(output);
}

} // namespace

BENCHMARK(RenderLongFile)->Arg(60)->Arg(3600)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
