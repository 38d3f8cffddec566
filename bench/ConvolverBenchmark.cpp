// The engine's convolver beside zita-convolver on the same response and block
// size, in nanoseconds per sample, with their ratio, the real-time factors
// and the spread of the block times (slowest over median); the convolver
// under host-like random block sizes; and its block step taken apart
// (transforms, spectral products).
//
// Both run a uniformly partitioned convolution with partitions of the block
// size: zita-convolver configured so that all its work happens in the calling
// thread (one partition level, no helper thread), so the two timings compare
// the same work. A second comparison sets zita-convolver up as it is normally
// used (growing partitions, helper threads) and counts the CPU time of all
// its threads.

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
#include "engine/elements/Convolver.h"
#include "engine/elements/RealTransform.h"

namespace {

constexpr double sampleRate = 48000.0;
// Long rounds, so that the first block of each, which finds the caches
// holding the other convolver's data, weighs little in the spread.
constexpr int blocksPerRound = 256;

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

double cpuSeconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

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

    // Each block's time on the calling thread's CPU clock (so that other
    // processes taking the core do not count) goes to `times` when given.
    void convolverRound(std::vector<double>* times = nullptr) {
        for (int b = 0; b < blocksPerRound; ++b) {
            const double start = times != nullptr ? cpuSeconds(CLOCK_THREAD_CPUTIME_ID) : 0.0;
            convolver.process(std::vector<const float*>{x.data() + static_cast<size_t>(b) * block}, block);
            benchmark::DoNotOptimize(convolver.getOutput(0)[0]);
            if (times != nullptr) times->push_back(cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - start);
        }
    }
    // sync: each block waits for the partitions due from the helper threads.
    void zitaRound(bool sync, std::vector<double>* times = nullptr) {
        for (int b = 0; b < blocksPerRound; ++b) {
            const double start = times != nullptr ? cpuSeconds(CLOCK_THREAD_CPUTIME_ID) : 0.0;
            std::memcpy(zita.inpdata(0), x.data() + static_cast<size_t>(b) * block, block * sizeof(float));
            zita.process(sync);
            benchmark::DoNotOptimize(zita.outdata(0)[0]);
            if (times != nullptr) times->push_back(cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - start);
        }
    }
    void report(benchmark::State& state, const char* zitaCounter) const {
        const double samples = static_cast<double>(state.iterations()) * blocksPerRound * block;
        state.counters["qel_ns_per_sample"] = 1e9 * qelSeconds / samples;
        state.counters[zitaCounter] = 1e9 * zitaSeconds / samples;
        state.counters["ratio"] = qelSeconds / zitaSeconds;
        state.counters["qel_realtime_x"] = samples / sampleRate / qelSeconds;
        state.counters["zita_realtime_x"] = samples / sampleRate / zitaSeconds;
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

// The slowest block, and the one at the 99th percentile, over the median one.
struct Spread {
    double slowest = 0.0;
    double percentile99 = 0.0;
};

Spread spread(std::vector<double>& times) {
    if (times.empty()) return {};
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];
    return {times.back() / median, times[times.size() * 99 / 100] / median};
}

void ConvolverVersusZita(benchmark::State& state) {
    Comparison run(state, static_cast<uint32_t>(state.range(1)), 0);
    if (!run.started)
        return;
    // Both work on this thread alone: its CPU time leaves out whatever else the machine runs.
    std::vector<double> qelTimes, zitaTimes;
    for (auto _ : state) {
        double start = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        run.convolverRound(&qelTimes);
        const double qelRound = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - start;
        start = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        run.zitaRound(false, &zitaTimes);
        const double zitaRound = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - start;
        run.qelSeconds += qelRound;
        run.zitaSeconds += zitaRound;
        state.SetIterationTime(qelRound + zitaRound);
    }
    state.counters["P"] = static_cast<double>(run.convolver.getPartitionSize());
    const Spread qelSpread = spread(qelTimes);
    const Spread zitaSpread = spread(zitaTimes);
    state.counters["qel_block_max_over_median"] = qelSpread.slowest;
    state.counters["qel_block_p99_over_median"] = qelSpread.percentile99;
    state.counters["zita_block_max_over_median"] = zitaSpread.slowest;
    state.counters["zita_block_p99_over_median"] = zitaSpread.percentile99;
    run.report(state, "zita_ns_per_sample");
}

// Host-like blocks: sizes drawn from 1 to the maximum, so frames and blocks
// are out of step and some blocks cross a frame boundary.
void ConvolverRandomBlocks(benchmark::State& state) {
    const auto length = static_cast<size_t>(static_cast<double>(state.range(0)) * sampleRate);
    const auto block = static_cast<uint64_t>(state.range(1));
    qel::Convolver convolver;
    convolver.init("bench", {{"MaxIRSize", std::to_string(length)}}, std::make_shared<qel::DSPContext>());
    convolver.setMaxBlockSize(static_cast<int64_t>(block));
    convolver.propertyChanged("ImpulseResponse", std::make_shared<std::vector<float>>(response(length)));
    const std::vector<float> x = input(block * blocksPerRound);
    std::mt19937 generator(3);
    std::uniform_int_distribution<uint64_t> draw(1, block);
    std::vector<uint64_t> sizes(4096);
    for (uint64_t& n : sizes) n = draw(generator);
    size_t next = 0;
    double seconds = 0.0, samples = 0.0;
    for (auto _ : state) {
        const auto start = Clock::now();
        for (int b = 0; b < blocksPerRound; ++b) {
            const uint64_t n = sizes[next++ % sizes.size()];
            convolver.process(std::vector<const float*>{x.data() + static_cast<size_t>(b) * block}, n);
            benchmark::DoNotOptimize(convolver.getOutput(0)[0]);
            samples += static_cast<double>(n);
        }
        const double round = std::chrono::duration<double>(Clock::now() - start).count();
        seconds += round;
        state.SetIterationTime(round);
    }
    state.counters["qel_ns_per_sample"] = 1e9 * seconds / samples;
    state.counters["qel_realtime_x"] = samples / sampleRate / seconds;
}

// zita-convolver as it is normally set up: partitions growing from the block
// size to its largest (8192), the longer ones computed by its own helper
// threads, each block waiting for the partitions due (sync) so that all of
// its work falls inside the measurement. Its cost is the process's CPU time
// over the blocks (all threads), the convolver's the calling thread's.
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

// The block step's parts for full blocks: the forward transform of the
// window, the K spectral products and the inverse transform.
void ConvolverBlockStepParts(benchmark::State& state) {
    const auto length = static_cast<uint64_t>(static_cast<double>(state.range(0)) * sampleRate);
    const auto block = static_cast<uint64_t>(state.range(1));
    const uint64_t p = qel::Convolver::partitionSizeFor(block);
    const uint64_t partitions = (length + p - 1) / p;
    const uint64_t stride = 2 * p + 16;
    qel::RealTransform transform;
    transform.plan(2 * p);
    float* window = qel::RealTransform::allocate(2 * p);
    float* samples = qel::RealTransform::allocate(2 * p);
    float* responses = qel::RealTransform::allocate(partitions * stride);
    float* inputs = qel::RealTransform::allocate(partitions * stride);
    float* sum = qel::RealTransform::allocate(stride);
    const std::vector<float> x = input(2 * p);
    std::copy(x.begin(), x.end(), window);
    for (uint64_t k = 0; k < partitions; ++k) {
        transform.forward(window, responses + k * stride);
        transform.forward(window, inputs + k * stride);
    }

    double forward = 0, multiply = 0, backward = 0;
    uint64_t slot = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        transform.forward(window, inputs + slot * stride);
        auto t1 = Clock::now();
        std::fill(sum, sum + stride, 0.0f);
        for (uint64_t k = 0; k < partitions; ++k)
            qel::RealTransform::multiplyAdd(responses + k * stride,
                                            inputs + ((slot + partitions - k) % partitions) * stride, sum, sum, p + 1);
        auto t2 = Clock::now();
        transform.backward(sum, samples);
        benchmark::DoNotOptimize(samples[0]);
        auto t3 = Clock::now();
        slot = (slot + 1) % partitions;
        forward += std::chrono::duration<double>(t1 - t0).count();
        multiply += std::chrono::duration<double>(t2 - t1).count();
        backward += std::chrono::duration<double>(t3 - t2).count();
        state.SetIterationTime(std::chrono::duration<double>(t3 - t0).count());
    }
    const double total = forward + multiply + backward;
    state.counters["P"] = static_cast<double>(p);
    state.counters["ns_per_sample"] = 1e9 * total / (static_cast<double>(state.iterations()) * static_cast<double>(p));
    state.counters["forward_pct"] = 100.0 * forward / total;
    state.counters["products_pct"] = 100.0 * multiply / total;
    state.counters["backward_pct"] = 100.0 * backward / total;
    for (float* array : {window, samples, responses, inputs, sum}) qel::RealTransform::release(array);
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
BENCHMARK(ConvolverRandomBlocks)->Apply(responsesAndBlocks);
BENCHMARK(ConvolverBlockStepParts)->Apply(responsesAndBlocks);

} // namespace

BENCHMARK_MAIN();
