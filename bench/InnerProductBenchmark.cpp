// The rate changers' inner products alone, shaped as the product runs them
// for one channel and one host block of 512 samples: the decimator's 45 taps
// every fourth of 2048 oversampled samples, the interpolator's four sets of
// 12 taps over 512 samples, each as the element calls them (the windows that
// start in the history first, then the rest). One case per instruction-set
// level; "ns_per_host_sample" is the time per host sample of one channel.

#include <benchmark/benchmark.h>

#include <vector>

#include "bench/UniformNoise.h"
#include "engine/elements/InnerProduct.h"
#include "engine/kernels/InstructionSet.h"

namespace {

constexpr size_t hostBlock = 512;

std::vector<float> programme(size_t n, unsigned seed) { return uniformNoise(n, seed, 0.5f); }

// Runs the case at the given level, then restores the level before it.
class AtLevel {
public:
    AtLevel(benchmark::State& state) : before(qel::InstructionSet::limit(levelOf(state))) {
        if (qel::InstructionSet::level() != levelOf(state)) state.SkipWithError("level not supported here");
    }
    ~AtLevel() { qel::InstructionSet::limit(before); }
    AtLevel(const AtLevel&) = delete;
    AtLevel& operator=(const AtLevel&) = delete;

private:
    static qel::InstructionSet::Level levelOf(const benchmark::State& state) {
        return static_cast<qel::InstructionSet::Level>(state.range(0));
    }
    qel::InstructionSet::Level before;
};

void reportPerHostSample(benchmark::State& state) {
    state.counters["ns_per_host_sample"] = benchmark::Counter(
        static_cast<double>(hostBlock), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void DecimatorProduct(benchmark::State& state) {
    const AtLevel level(state);
    constexpr size_t factor = 4, taps = 45, carried = taps - 1, n = hostBlock * factor;
    const std::vector<float> h = programme(taps, 1);
    const std::vector<float> x = programme(carried + n, 2);
    std::vector<float> out(hostBlock);
    // The element's two calls: windows from its history (which holds the
    // carried samples and the block's first ones), then those in the block.
    const size_t fromHistory = (carried + factor - 1) / factor;
    const size_t start = factor * (carried / factor + 1);
    for (auto _ : state) {
        qel::InnerProduct::strided(x.data(), factor, fromHistory, h.data(), taps, out.data());
        qel::InnerProduct::strided(x.data() + start, factor, (n - start + factor - 1) / factor, h.data(), taps,
                                   out.data() + fromHistory);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    reportPerHostSample(state);
}

void InterpolatorProduct(benchmark::State& state) {
    const AtLevel level(state);
    constexpr size_t factor = 4, taps = 12, carried = taps - 1;
    const std::vector<float> table = programme(taps * factor, 3);
    const std::vector<float> x = programme(carried + hostBlock, 4);
    std::vector<float> out(hostBlock * factor);
    for (auto _ : state) {
        qel::InnerProduct::interleaved(x.data(), carried, table.data(), taps, factor, out.data());
        qel::InnerProduct::interleaved(x.data() + carried, hostBlock - carried, table.data(), taps, factor,
                                       out.data() + carried * factor);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    reportPerHostSample(state);
}

} // namespace

BENCHMARK(DecimatorProduct)->ArgName("level")->DenseRange(0, 2);
BENCHMARK(InterpolatorProduct)->ArgName("level")->DenseRange(0, 2);
