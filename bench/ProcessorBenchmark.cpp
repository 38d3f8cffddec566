// Runs the product's processor on stereo audio at 48 kHz in blocks of 512
// samples, as a host would, and reports the real-time factor: seconds of
// audio processed per second of processing time ("realtime" counter).

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "plugin/processor/Processor.h"
#include "platform/vst3host/HostProcessData.h"
#include "platform/vst3/OwnerManagedInterfaces.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

class BenchHost : public OwnerManagedInterfaces<FUnknown> {};

constexpr double SampleRate = 48000.0;

void ProductEngineStereo48k(benchmark::State& state) {
    const int32 blockSize = static_cast<int32>(state.range(0));
    BenchHost host;
    auto* processor = new Processor(FUID(0x51564558, 0x42454E43, 0x48000000, 0x00000001));
    if (processor->initialize(&host) != kResultOk) {
        state.SkipWithError("the product engine could not be built");
        processor->release();
        return;
    }
    ProcessSetup setup{kRealtime, kSample32, blockSize, SampleRate};
    processor->setupProcessing(setup);
    processor->setActive(true);

    // A second of programme-like input: two sines per channel, looped.
    const size_t loop = static_cast<size_t>(SampleRate);
    std::vector<float> sourceL(loop), sourceR(loop);
    for (size_t k = 0; k < loop; ++k) {
        const double t = static_cast<double>(k) / SampleRate;
        sourceL[k] = static_cast<float>(0.3 * std::sin(2.0 * M_PI * 220.0 * t) + 0.1 * std::sin(2.0 * M_PI * 3300.0 * t));
        sourceR[k] = static_cast<float>(0.3 * std::sin(2.0 * M_PI * 330.0 * t) + 0.1 * std::sin(2.0 * M_PI * 5100.0 * t));
    }
    HostProcessData block;
    block.prepare(2, 2, blockSize, 8);
    ProcessData& data = block.setNumSamples(blockSize);
    float* const inL = block.input(0);
    float* const inR = block.input(1);
    float* const outL = block.output(0);
    float* const outR = block.output(1);

    size_t position = 0;
    int64_t blocks = 0;
    for (auto _ : state) {
        for (int32 k = 0; k < blockSize; ++k) {
            inL[k] = sourceL[position];
            inR[k] = sourceR[position];
            position = position + 1 == loop ? 0 : position + 1;
        }
        block.clearChanges();
        processor->process(data);
        benchmark::DoNotOptimize(outL);
        benchmark::DoNotOptimize(outR);
        ++blocks;
    }
    const double seconds = static_cast<double>(blocks) * blockSize / SampleRate;
    state.counters["realtime"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
    state.SetItemsProcessed(blocks * blockSize);

    processor->setActive(false);
    processor->terminate();
    processor->release();
}

} // namespace

BENCHMARK(ProductEngineStereo48k)->Arg(512)->Unit(benchmark::kMicrosecond)->UseRealTime();

BENCHMARK_MAIN();
