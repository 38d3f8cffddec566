// The FIR element's four-lane inner product against a plain scalar loop over
// the same taps and history, at 16, 64 and 256 taps, in blocks of 256
// samples. The "per_sample" counter is the time per output sample.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/UniformNoise.h"
#include "engine/core/DSPContext.h"
#include "engine/elements/Fir.h"

namespace {

constexpr size_t blockSize = 256;

std::vector<float> noise(size_t n, unsigned seed) { return uniformNoise(n, seed); }

void reportPerSample(benchmark::State& state) {
    state.counters["per_sample"] = benchmark::Counter(
        static_cast<double>(blockSize), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void FirElement(benchmark::State& state) {
    const size_t taps = static_cast<size_t>(state.range(0));
    const std::vector<float> c = noise(taps, 1);
    auto context = std::make_shared<qel::DSPContext>();
    qel::Fir fir;
    fir.init("fir", context);
    fir.setCoefficients(c.data(), c.size());
    fir.setMaxBlockSize(static_cast<int64_t>(blockSize));
    const std::vector<float> in = noise(blockSize, 2);
    std::vector<float> out(blockSize);
    for (auto _ : state) {
        fir.process(in.data(), out.data(), blockSize);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    reportPerSample(state);
}

// One accumulator, newest sample first, the history in front of the block:
// the loop one would write without thinking about lanes.
void PlainScalarLoop(benchmark::State& state) {
    const size_t taps = static_cast<size_t>(state.range(0));
    const std::vector<float> c = noise(taps, 1);
    std::vector<float> history(taps - 1 + blockSize, 0.0f);
    const std::vector<float> in = noise(blockSize, 2);
    std::vector<float> out(blockSize);
    for (auto _ : state) {
        std::copy(in.begin(), in.end(), history.begin() + static_cast<long>(taps - 1));
        for (size_t k = 0; k < blockSize; ++k) {
            const float* newest = history.data() + taps - 1 + k;
            float sum = 0.0f;
            for (size_t m = 0; m < taps; ++m) sum += c[m] * newest[-static_cast<long>(m)];
            out[k] = sum;
        }
        std::copy(history.end() - static_cast<long>(taps - 1), history.end(), history.begin());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    reportPerSample(state);
}

} // namespace

BENCHMARK(FirElement)->Arg(16)->Arg(64)->Arg(256);
BENCHMARK(PlainScalarLoop)->Arg(16)->Arg(64)->Arg(256);

BENCHMARK_MAIN();
