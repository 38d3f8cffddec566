// Runs the product on stereo audio at 48 kHz in blocks of 512 samples and
// reports the real-time factor: seconds of audio processed per second of
// processing time ("realtime" counter). Three cases, from the inside out:
//   ProductEngine    the engine alone (the driver's process), as the processor builds it;
//   ProductProcessor the processor's process, as a host calls it, linked in;
//   ProductBundle    the built QuorvexFree.vst3 loaded and driven by our own host.
// What lies between two neighbouring cases is that layer's own per-block cost.
// ProductEngineWithout/512/k is the engine with a speed piece of
// engine/kernels switched off: k = 1 the pairing of the two channels' chains
// (and so the tube tables shaped behind them), 2 the AVX-512 paths (AVX2 at
// most), 3 every vector path (plain code, no pairing either).

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "bench/ActiveProcessor.h"
#include "bench/ElementBenchmark.h"
#include "engine/core/ChainPairing.h"
#include "engine/core/Driver.h"
#include "engine/kernels/InstructionSet.h"
#include "plugin/processor/QelFlushToZeroGuard.h"
#include "platform/vst3host/HostProcessData.h"
#include "platform/vst3/OwnerManagedInterfaces.h"
#include "tools/render/PluginInstance.h"
#include "tools/render/Vst3Module.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// A second of programme-like input: two sines per channel, looped.
class Programme {
public:
    Programme() : left(loop), right(loop) {
        for (size_t k = 0; k < loop; ++k) {
            const double t = static_cast<double>(k) / HostRate;
            left[k] = static_cast<float>(0.3 * std::sin(2.0 * M_PI * 220.0 * t) + 0.1 * std::sin(2.0 * M_PI * 3300.0 * t));
            right[k] = static_cast<float>(0.3 * std::sin(2.0 * M_PI * 330.0 * t) + 0.1 * std::sin(2.0 * M_PI * 5100.0 * t));
        }
    }
    void next(float* inL, float* inR, int32 count) {
        for (int32 k = 0; k < count; ++k) {
            inL[k] = left[position];
            inR[k] = right[position];
            position = position + 1 == loop ? 0 : position + 1;
        }
    }

private:
    const size_t loop = static_cast<size_t>(HostRate);
    std::vector<float> left, right;
    size_t position = 0;
};

void reportRate(benchmark::State& state, int64_t blocks, int32 blockSize) {
    const double seconds = static_cast<double>(blocks) * blockSize / HostRate;
    state.counters["realtime"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
    state.SetItemsProcessed(blocks * blockSize);
}

// The engine's blocks, with `without` (see the top) switched off.
void runEngine(benchmark::State& state, int64_t without) {
    const int32 blockSize = static_cast<int32>(state.range(0));
    ActiveProcessor product(blockSize);
    if (!product.ready) {
        state.SkipWithError("the product engine could not be built");
        return;
    }
    qel::Driver& driver = *product.processor->getDriver();
    if (without == 1 && driver.getChainPairing() != nullptr) driver.getChainPairing()->clear();
    const qel::InstructionSet::Level ceiling = without == 2   ? qel::InstructionSet::Avx2
                                               : without == 3 ? qel::InstructionSet::Plain
                                                              : qel::InstructionSet::Avx512;
    const qel::InstructionSet::Level before = qel::InstructionSet::limit(ceiling);
    Programme programme;
    std::vector<float> inL(static_cast<size_t>(blockSize)), inR(static_cast<size_t>(blockSize));
    const std::vector<const qel::scalar*> inputs{inL.data(), inR.data()};
    // The processor sets this mode around every block; here it stays for the run.
    QelFlushToZeroGuard floatingPointMode;
    int64_t blocks = 0;
    for (auto _ : state) {
        programme.next(inL.data(), inR.data(), blockSize);
        driver.process(inputs, static_cast<uint64_t>(blockSize));
        benchmark::DoNotOptimize((*driver.getOutputs())[0]);
        ++blocks;
    }
    qel::InstructionSet::limit(before);
    reportRate(state, blocks, blockSize);
    state.counters["ns_per_channel_sample"] = benchmark::Counter(
        2.0 * blockSize, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void ProductEngine(benchmark::State& state) { runEngine(state, 0); }

void ProductEngineWithout(benchmark::State& state) { runEngine(state, state.range(1)); }

void ProductProcessor(benchmark::State& state) {
    const int32 blockSize = static_cast<int32>(state.range(0));
    ActiveProcessor product(blockSize);
    if (!product.ready) {
        state.SkipWithError("the product engine could not be built");
        return;
    }
    Programme programme;
    HostProcessData block;
    block.prepare(2, 2, blockSize, 8);
    ProcessData& data = block.setNumSamples(blockSize);
    int64_t blocks = 0;
    for (auto _ : state) {
        programme.next(block.input(0), block.input(1), blockSize);
        block.clearChanges();
        product.processor->process(data);
        benchmark::DoNotOptimize(block.output(0));
        benchmark::DoNotOptimize(block.output(1));
        ++blocks;
    }
    reportRate(state, blocks, blockSize);
}

void ProductBundle(benchmark::State& state) {
    const int32 blockSize = static_cast<int32>(state.range(0));
    try {
        quorvex::tools::Vst3Module module(QUORVEX_BUNDLE_PATH);
        quorvex::tools::PluginInstance plugin(module);
        plugin.startProcessing(HostRate, blockSize);
        Programme programme;
        HostProcessData& block = plugin.block();
        int64_t blocks = 0;
        for (auto _ : state) {
            programme.next(block.input(0), block.input(1), blockSize);
            plugin.processBlock(blockSize);
            benchmark::DoNotOptimize(block.output(0));
            ++blocks;
        }
        reportRate(state, blocks, blockSize);
        plugin.stopProcessing();
    } catch (const std::exception& failure) {
        state.SkipWithError(failure.what());
    }
}

} // namespace

BENCHMARK(ProductEngine)->Arg(512)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(ProductEngineWithout)
    ->Args({512, 1})
    ->Args({512, 2})
    ->Args({512, 3})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(ProductProcessor)->Arg(512)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(ProductBundle)->Arg(512)->Unit(benchmark::kMicrosecond)->UseRealTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    registerElementTypeBenchmarks();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
