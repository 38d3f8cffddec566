// The engine's convolver beside zita-convolver on the same response and block
// size, in nanoseconds per sample, with their ratio; and the convolver's block
// step taken apart (transforms, spectral product, copies).
//
// The convolver transforms the whole response's length every block (exact,
// no latency, no partitioning); zita-convolver runs a uniformly partitioned
// convolution with partitions of the block size, configured so that all its
// work happens in the calling thread (one partition level, no helper thread)
// and the two timings compare the same work. A second comparison sets
// zita-convolver up as it is normally used (growing partitions, helper
// threads) and counts the CPU time of all its threads.

#include <benchmark/benchmark.h>

#include <zita-convolver.h>

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "engine/core/DSPContext.h"
#include "engine/elements/Buffer.h"
#include "engine/elements/Convolver.h"
#include "engine/elements/RealTransform.h"

namespace {

constexpr double sampleRate = 48000.0;
constexpr int blocksPerRound = 32;

std::vector<float> response(size_t length) {
    std::mt19937 generator(1);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> h(length);
    for (size_t i = 0; i < length; ++i)
        h[i] = uniform(generator) * std::exp(-6.9f * static_cast<float>(i) / static_cast<float>(length));
    return h;
}

std::vector<float> input(size_t length) {
    std::mt19937 generator(2);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> x(length);
    for (float& v : x) v = uniform(generator);
    return x;
}

using Clock = std::chrono::steady_clock;

// The engine's convolver and a zita-convolver on the same response, with the
// rounds of blocks both run and the time each took.
struct Comparison {
    // zita-convolver's partitions from the block size up to maxPartition,
    // its helper threads started at `priority`.
    Comparison(benchmark::State& state, uint32_t maxPartition, int priority)
        : length(static_cast<size_t>(static_cast<double>(state.range(0)) * sampleRate)),
          block(static_cast<uint32_t>(state.range(1))), h(response(length)),
          x(input(static_cast<size_t>(block) * blocksPerRound)) {
        convolver.init("bench", {{"MaxIRSize", std::to_string(length)}}, std::make_shared<qel::DSPContext>());
        convolver.setMaxBlockSize(block);
        convolver.propertyChanged("ImpulseResponse", std::make_shared<std::vector<float>>(h));
        started = zita.configure(1, 1, static_cast<uint32_t>(length), block, block, maxPartition, 0.0f) == 0 &&
                  zita.impdata_create(0, 0, 1, const_cast<float*>(h.data()), 0, static_cast<int32_t>(length)) == 0 &&
                  zita.start_process(0, priority) == 0;
        if (!started)
            state.SkipWithError("zita-convolver refused the configuration");
    }
    ~Comparison() {
        if (started) {
            zita.stop_process();
            zita.cleanup();
        }
    }
    Comparison(const Comparison&) = delete;
    Comparison& operator=(const Comparison&) = delete;

    void convolverRound() {
        for (int b = 0; b < blocksPerRound; ++b) {
            convolver.process(std::vector<const float*>{x.data() + static_cast<size_t>(b) * block}, block);
            benchmark::DoNotOptimize(convolver.getOutput(0)[0]);
        }
    }
    // sync: each block waits for the partitions due from the helper threads.
    void zitaRound(bool sync) {
        for (int b = 0; b < blocksPerRound; ++b) {
            std::memcpy(zita.inpdata(0), x.data() + static_cast<size_t>(b) * block, block * sizeof(float));
            zita.process(sync);
            benchmark::DoNotOptimize(zita.outdata(0)[0]);
        }
    }
    void report(benchmark::State& state, const char* zitaCounter) const {
        const double samples = static_cast<double>(state.iterations()) * blocksPerRound * block;
        state.counters["qel_ns_per_sample"] = 1e9 * qelSeconds / samples;
        state.counters[zitaCounter] = 1e9 * zitaSeconds / samples;
        state.counters["ratio"] = qelSeconds / zitaSeconds;
    }

    const size_t length;
    const uint32_t block;
    const std::vector<float> h;
    const std::vector<float> x;
    qel::Convolver convolver;
    Convproc zita;
    bool started = false;
    double qelSeconds = 0.0;
    double zitaSeconds = 0.0;
};

void ConvolverVersusZita(benchmark::State& state) {
    Comparison run(state, static_cast<uint32_t>(state.range(1)), 0);
    if (!run.started)
        return;
    for (auto _ : state) {
        auto start = Clock::now();
        run.convolverRound();
        const double qelRound = std::chrono::duration<double>(Clock::now() - start).count();
        start = Clock::now();
        run.zitaRound(false);
        const double zitaRound = std::chrono::duration<double>(Clock::now() - start).count();
        run.qelSeconds += qelRound;
        run.zitaSeconds += zitaRound;
        state.SetIterationTime(qelRound + zitaRound);
    }
    state.counters["N"] = static_cast<double>(run.convolver.getTransformSize());
    run.report(state, "zita_ns_per_sample");
}

// zita-convolver as it is normally set up: partitions growing from the block
// size to its largest (8192), the longer ones computed by its own helper
// threads, each block waiting for the partitions due (sync) so that all of
// its work falls inside the measurement. Its cost is the process's CPU time
// over the blocks (all threads), the convolver's the calling thread's.
double cpuSeconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

void ConvolverVersusPartitionedZita(benchmark::State& state) {
    Comparison run(state, Convproc::MAXPART, SCHED_OTHER);
    if (!run.started)
        return;
    for (auto _ : state) {
        double start = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        run.convolverRound();
        const double qelRound = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - start;
        start = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        run.zitaRound(true);
        const double zitaRound = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - start;
        run.qelSeconds += qelRound;
        run.zitaSeconds += zitaRound;
        state.SetIterationTime(qelRound + zitaRound);
    }
    run.report(state, "zita_cpu_ns_per_sample");
}

// The block step's parts for the transform size the convolver picks.
void ConvolverBlockStepParts(benchmark::State& state) {
    const auto length = static_cast<uint64_t>(static_cast<double>(state.range(0)) * sampleRate);
    const auto block = static_cast<uint64_t>(state.range(1));
    const uint64_t n = qel::Convolver::transformSizeFor(block, length);
    qel::RealTransform transform;
    transform.plan(n);
    const std::vector<float> h = response(length);
    const std::vector<float> x = input(block);
    qel::Buffer history(n, 64);
    float* spectrum = qel::RealTransform::allocate(n + 2);
    float* scratch = qel::RealTransform::allocate(n + 2);
    float* product = qel::RealTransform::allocate(n + 2);
    std::copy(h.begin(), h.end(), scratch);
    transform.forward(scratch, spectrum);
    std::vector<float> out(block);

    double shift = 0, forward = 0, multiply = 0, backward = 0, copy = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        history.shiftIn(x.data(), block);
        auto t1 = Clock::now();
        transform.forward(history.getData(), scratch);
        auto t2 = Clock::now();
        std::fill(product, product + n + 2, 0.0f);
        qel::RealTransform::multiplyAccumulate(scratch, spectrum, product, transform.binCount(), 1.0f);
        auto t3 = Clock::now();
        transform.backward(product, scratch);
        auto t4 = Clock::now();
        std::memcpy(out.data(), scratch + (n - block), block * sizeof(float));
        for (float& v : out) v *= 1.0f / static_cast<float>(n);
        benchmark::DoNotOptimize(out[0]);
        auto t5 = Clock::now();
        shift += std::chrono::duration<double>(t1 - t0).count();
        forward += std::chrono::duration<double>(t2 - t1).count();
        multiply += std::chrono::duration<double>(t3 - t2).count();
        backward += std::chrono::duration<double>(t4 - t3).count();
        copy += std::chrono::duration<double>(t5 - t4).count();
        state.SetIterationTime(std::chrono::duration<double>(t5 - t0).count());
    }
    const double total = shift + forward + multiply + backward + copy;
    state.counters["N"] = static_cast<double>(n);
    state.counters["ns_per_sample"] = 1e9 * total / (static_cast<double>(state.iterations()) * block);
    state.counters["history_shift_pct"] = 100.0 * shift / total;
    state.counters["forward_pct"] = 100.0 * forward / total;
    state.counters["product_pct"] = 100.0 * multiply / total;
    state.counters["backward_pct"] = 100.0 * backward / total;
    state.counters["output_copy_scale_pct"] = 100.0 * copy / total;
    qel::RealTransform::release(spectrum);
    qel::RealTransform::release(scratch);
    qel::RealTransform::release(product);
}

void responsesAndBlocks(benchmark::internal::Benchmark* b) {
    for (int64_t seconds : {1, 5})
        for (int64_t block : {64, 256, 1024}) b->Args({seconds, block});
    b->ArgNames({"ir_seconds", "block"});
    b->UseManualTime();
    b->Unit(benchmark::kMicrosecond);
}

BENCHMARK(ConvolverVersusZita)->Apply(responsesAndBlocks);
BENCHMARK(ConvolverVersusPartitionedZita)->Apply(responsesAndBlocks);
BENCHMARK(ConvolverBlockStepParts)->Apply(responsesAndBlocks);

} // namespace

BENCHMARK_MAIN();
