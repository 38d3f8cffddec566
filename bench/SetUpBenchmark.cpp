// How long the product takes to refuse a set-up for blocks no graph can take,
// on each of the processor's set-up paths. A threaded host's audio plays
// silence for that long, since no block runs while a set-up is under way.
//   RefusedSetUp/<path>/<samples>, path 0: deactivated around the set-up;
//   1: active, at the same rate (the blocks resized, the stream going on);
//   2: active, at another rate (the engine started again).
// Between the timed set-ups a deactivation and an activation give back what
// a refused set-up may have left held, so that each one starts from the same
// state.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench/ActiveProcessor.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

void RefusedSetUp(benchmark::State& state) {
    const int64_t path = state.range(0);
    const auto samples = static_cast<int32>(state.range(1));
    ActiveProcessor product(512);
    if (!product.ready) {
        state.SkipWithError("the product engine could not be built");
        return;
    }
    Processor& processor = *product.processor;
    ProcessSetup setup{kRealtime, kSample32, samples, path == 2 ? 44100.0 : HostRate};
    if (path == 0) processor.setActive(false);
    for (auto _ : state) {
        if (processor.setupProcessing(setup) == kResultOk) {
            state.SkipWithError("the set-up was taken");
            break;
        }
        state.PauseTiming();
        if (path == 0) {
            processor.setActive(true);
            processor.setActive(false);
        } else {
            processor.setActive(false);
            processor.setActive(true);
        }
        state.ResumeTiming();
    }
    if (path == 0) processor.setActive(true);
}

} // namespace

BENCHMARK(RefusedSetUp)
    ->ArgsProduct({{0, 1, 2}, {4194305, int64_t{1} << 23, int64_t{1} << 24, 16777217}})
    ->ArgNames({"path", "samples"})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
