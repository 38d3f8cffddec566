// How the product starts: the output fades in over a fixed time whatever
// the host's block size, and every activation after a deactivation (what
// hosts do to reset a plug-in before a render) starts the processor afresh,
// as a new instance with the same settings would.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "plugin/processor/Processor.h"
#include "platform/vst3host/HostProcessData.h"
#include "platform/vst3host/MemoryStream.h"
#include "platform/vst3/OwnerManagedInterfaces.h"
#include "engine/core/Types.h"
#include "tests/plugin/processor/ProductParameterIds.h"
#include "tests/support/HeapInUse.h"
#include "tests/support/RealTimeGuard.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

constexpr double kActivationRate = 48000.0;

class ActivationHost : public OwnerManagedInterfaces<FUnknown> {};

using Settings = std::vector<std::pair<int32, double>>;

struct Stereo {
    std::vector<float> left, right;
    bool operator==(const Stereo&) const = default;
};

// A tone, its third harmonic and white noise that drive the tube stage,
// louder on the right.
Stereo activationProgramme(size_t frames, float level = 1.0f) {
    Stereo s{std::vector<float>(frames), std::vector<float>(frames)};
    uint32_t state = 777u;
    for (size_t n = 0; n < frames; ++n) {
        state = state * 1664525u + 1013904223u;
        const float noise = static_cast<float>(static_cast<int32_t>(state)) / 4294967296.0f;
        const double t = static_cast<double>(n) / kActivationRate;
        s.left[n] = level * (static_cast<float>(0.35 * std::sin(2.0 * M_PI * 997.0 * t)) + 0.2f * noise);
        s.right[n] = level * (static_cast<float>(0.5 * std::sin(2.0 * M_PI * 151.0 * t)) - 0.2f * noise);
    }
    return s;
}

Stereo sine(size_t frames, double frequency, float amplitude) {
    Stereo s{std::vector<float>(frames), std::vector<float>(frames)};
    for (size_t n = 0; n < frames; ++n)
        s.left[n] = s.right[n] =
            amplitude * static_cast<float>(std::sin(2.0 * M_PI * frequency * static_cast<double>(n) / kActivationRate));
    return s;
}

// A processor as a host holds it: initialised, set up for blocks of up to
// `maxBlock` samples and activated.
class Instance {
public:
    // `restored`: a state set after initialize, before the set-up and the
    // activation; `made`: the processor to hold (a new product's when null).
    explicit Instance(int32 maxBlock, double rate = kActivationRate, const std::vector<uint8>& restored = {},
                      Processor* made = nullptr)
        : maxBlock(maxBlock) {
        processor = made != nullptr ? made : new Processor(FUID(0x41435449, 0x56415445, 0x00000000, 0x00000001));
        EXPECT_EQ(processor->initialize(&host), kResultOk) << processor->getEngineError();
        if (!restored.empty()) setState(restored);
        ProcessSetup setup{kRealtime, kSample32, maxBlock, rate};
        EXPECT_EQ(processor->setupProcessing(setup), kResultOk);
        EXPECT_EQ(processor->setActive(true), kResultOk);
        EXPECT_EQ(processor->setProcessing(true), kResultOk);
        block.prepare(2, 2, maxBlock, 32);
    }
    ~Instance() {
        processor->setProcessing(false);
        processor->setActive(false);
        processor->terminate();
        processor->release();
    }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    // The reset that JUCE-based hosts perform before every render.
    void resetAsJuceHostsDo() {
        EXPECT_EQ(processor->setProcessing(false), kResultOk);
        EXPECT_EQ(processor->setActive(false), kResultOk);
        EXPECT_EQ(processor->setActive(true), kResultOk);
        EXPECT_EQ(processor->setProcessing(true), kResultOk);
    }

    // Renders `in` in blocks of `blockSize` (the instance's largest when 0);
    // `settings` go in with the first block.
    Stereo render(const Stereo& in, const Settings& settings = {}, int32 blockSize = 0) {
        const size_t step = static_cast<size_t>(blockSize > 0 ? blockSize : maxBlock);
        Stereo out{std::vector<float>(in.left.size()), std::vector<float>(in.left.size())};
        for (size_t start = 0; start < in.left.size(); start += step) {
            const size_t n = std::min(step, in.left.size() - start);
            std::copy_n(in.left.begin() + static_cast<std::ptrdiff_t>(start), n, block.input(0));
            std::copy_n(in.right.begin() + static_cast<std::ptrdiff_t>(start), n, block.input(1));
            block.clearChanges();
            if (start == 0)
                for (const auto& [id, value] : settings)
                    block.inputChanges().addChange(static_cast<ParamID>(id), 0, value);
            EXPECT_EQ(processor->process(block.setNumSamples(static_cast<int32>(n))), kResultOk);
            std::copy_n(block.output(0), n, out.left.begin() + static_cast<std::ptrdiff_t>(start));
            std::copy_n(block.output(1), n, out.right.begin() + static_cast<std::ptrdiff_t>(start));
        }
        return out;
    }

    std::vector<uint8> state() {
        MemoryStream stream;
        EXPECT_EQ(processor->getState(&stream), kResultOk);
        return stream.getData();
    }
    void setState(const std::vector<uint8>& bytes) {
        MemoryStream stream(bytes);
        EXPECT_EQ(processor->setState(&stream), kResultOk);
    }

    Processor* processor = nullptr;

private:
    ActivationHost host;
    int32 maxBlock;
    HostProcessData block;
};

// Largest difference between neighbouring samples in [from, to).
float largestStep(const std::vector<float>& x, size_t from, size_t to) {
    float largest = 0.0f;
    for (size_t n = from + 1; n < to; ++n) largest = std::max(largest, std::fabs(x[n] - x[n - 1]));
    return largest;
}

float peak(const std::vector<float>& x, size_t from, size_t to) {
    float largest = 0.0f;
    for (size_t n = from; n < to; ++n) largest = std::max(largest, std::fabs(x[n]));
    return largest;
}

const Settings kDriven{{InputGainL, 0.9}, {InputGainR, 0.8}, {BassL, 0.8}, {HighR, 0.2}, {Mix, 0.7}};

} // namespace

// The fade lasts a fixed time, not a number of host blocks (ten of them would
// be 0.11 s at 512 samples, 1.7 s at 8192).
TEST(ProductStartUpFade, SameOutputSampleForSampleAtEveryHostBlockSize) {
    const Stereo in = activationProgramme(12000);
    Instance reference(1);
    const Stereo expected = reference.render(in, kDriven);
    for (int32 blockSize : {7, 512, 8192}) {
        SCOPED_TRACE(blockSize);
        Instance instance(blockSize);
        EXPECT_TRUE(instance.render(in, kDriven) == expected);
    }
}

// The fade lasts 10 blocks of 512 samples at 48 kHz: the same time at other
// rates, whatever the block size.
TEST(ProductStartUpFade, LastsTheSameTimeAtEveryRate) {
    for (const double rate : {44100.0, 48000.0, 96000.0}) {
        SCOPED_TRACE(rate);
        const auto fade = static_cast<size_t>(std::llround(5120.0 * rate / 48000.0));
        Stereo in{std::vector<float>(fade + 2000, 0.25f), std::vector<float>(fade + 2000, 0.25f)};
        for (int32 blockSize : {64, 4096}) {
            Instance instance(blockSize, rate);
            const Stereo out = instance.render(in, {{Mix, 0.0}, {OutL, 0.5}, {OutR, 0.5}});
            // The dry path at unity carries the input delayed by the latency:
            // the fade of a constant, seen at its middle and end.
            EXPECT_NEAR(out.left[fade / 2], 0.125f, 0.25f * 1e-3f);
            EXPECT_NEAR(out.left[fade * 7 / 8], 0.25f * 0.5f * (1.0f + std::cos(static_cast<float>(M_PI) / 8.0f)),
                        0.25f * 1e-3f);
            EXPECT_EQ(out.left[fade], 0.25f) << "unity from the end of the fade on";
            EXPECT_EQ(out.left[fade + 1999], 0.25f);
        }
    }
}

// The fade adds no step larger than the signal's own (0.03 for a 0.5 sine at
// 440 Hz): a fade that ended with a jump would click in every render.
TEST(ProductStartUpFade, AddsNoStepLargerThanTheSignalsOwn) {
    const Stereo in = sine(48000, 440.0, 0.5f);
    for (int32 blockSize : {512, 8192}) {
        SCOPED_TRACE(blockSize);
        Instance instance(blockSize);
        const Stereo out = instance.render(in);
        for (const auto* channel : {&out.left, &out.right}) {
            const float start = largestStep(*channel, 0, 9600);
            const float steady = largestStep(*channel, 24000, 48000);
            EXPECT_GT(steady, 0.01f);
            EXPECT_LE(start, steady);
        }
    }
}

// JUCE-based hosts reset a plug-in before every render: the reset empties
// every filter, so nothing of the signal before it carries across.
TEST(ProductActivation, RendersOfTheSameInputAroundAResetAreIdentical) {
    const Stereo in = activationProgramme(12000);
    const Settings cases[] = {{}, kDriven, {{Mode, 1.0}, {InputGainL, 0.85}, {PeakL, 0.9}}, {{Mode, 0.0}, {HighL, 0.1}}};
    for (const Settings& settings : cases) {
        for (int32 blockSize : {256, 8192}) {
            SCOPED_TRACE(blockSize);
            Instance instance(blockSize);
            const Stereo first = instance.render(in, settings);
            instance.resetAsJuceHostsDo();
            const Stereo second = instance.render(in);
            EXPECT_TRUE(first == second);
            // The fade ran again: both start from silence.
            EXPECT_EQ(second.left[0], 0.0f);
        }
    }
}

TEST(ProductActivation, SilenceAfterALoudRenderIsWhatANewInstancePlays) {
    const Stereo loud = activationProgramme(24000, 2.0f);
    const Stereo silence{std::vector<float>(24000, 0.0f), std::vector<float>(24000, 0.0f)};
    Instance fresh(512);
    const Stereo quiet = fresh.render(silence, kDriven);
    // Only what is left of the tube stage's idle level in the DC blockers.
    EXPECT_LT(std::max(peak(quiet.left, 0, 24000), peak(quiet.right, 0, 24000)), 1e-4f);

    Instance used(512);
    used.render(loud, kDriven);
    used.resetAsJuceHostsDo();
    EXPECT_TRUE(used.render(silence) == quiet);
}

// The DC blockers' pole is fixed per sample, so the engine settles on the
// same number of samples at every rate: after the fade they are as far from
// rest at 44.1 and 96 kHz as at 48 kHz (settled over a fixed time, they would
// stand further from rest at the lower rates).
TEST(ProductActivation, SettlesAsFarAtEveryRate) {
    const Stereo silence{std::vector<float>(24000, 0.0f), std::vector<float>(24000, 0.0f)};
    Instance reference(512);
    const Stereo expected = reference.render(silence);
    ASSERT_GT(std::fabs(expected.left[16000]), 1e-8f);
    for (const double rate : {44100.0, 96000.0}) {
        SCOPED_TRACE(rate);
        Instance instance(512, rate);
        const Stereo out = instance.render(silence);
        // Past the fade at every rate: the idle level left in the DC blockers.
        for (const size_t n : {10300u, 16000u})
            EXPECT_NEAR(out.left[n], expected.left[n], 0.05f * std::fabs(expected.left[n])) << n;
    }
}

TEST(ProductActivation, KeepsParametersModeAndBypass) {
    Instance instance(128);
    instance.render(activationProgramme(1000), {{Mode, 1.0}, {InputGainL, 0.8}, {OutR, 0.3}, {Bypass, 1.0}});
    const std::vector<uint8> before = instance.state();
    ASSERT_TRUE(instance.processor->isBypassed());
    instance.resetAsJuceHostsDo();
    EXPECT_EQ(instance.state(), before);
    EXPECT_TRUE(instance.processor->isBypassed());
    EXPECT_TRUE(instance.processor->isLinked());
}

// The bypassed signal is delayed by the latency; what was in the delay before
// the reset must not come out after it.
TEST(ProductActivation, BypassDelayStartsEmpty) {
    Instance instance(64);
    instance.render(activationProgramme(640), {{Bypass, 1.0}});
    instance.resetAsJuceHostsDo();
    const Stereo silence{std::vector<float>(64, 0.0f), std::vector<float>(64, 0.0f)};
    const Stereo out = instance.render(silence);
    EXPECT_EQ(peak(out.left, 0, 64), 0.0f);
    EXPECT_EQ(peak(out.right, 0, 64), 0.0f);
}

// A second activation without a deactivation between changes nothing: the
// host is playing.
TEST(ProductActivation, ActivatingTwiceDoesNotRestart) {
    const Stereo in = activationProgramme(12000);
    Instance once(512);
    const Stereo expected = once.render(in);
    Instance twice(512);
    const size_t half = 6144;
    Stereo head{{in.left.begin(), in.left.begin() + half}, {in.right.begin(), in.right.begin() + half}};
    Stereo tail{{in.left.begin() + half, in.left.end()}, {in.right.begin() + half, in.right.end()}};
    Stereo out = twice.render(head);
    EXPECT_EQ(twice.processor->setActive(true), kResultOk);
    const Stereo rest = twice.render(tail);
    out.left.insert(out.left.end(), rest.left.begin(), rest.left.end());
    out.right.insert(out.right.end(), rest.right.begin(), rest.right.end());
    EXPECT_TRUE(out == expected);
}

// A host that deactivates and activates the processor on its main thread
// while another thread runs blocks (2,000 toggles against blocks of 256, and
// a set-up now and then): an activation's settling run never writes the
// engine's output buffers while a block that has just run the engine reads
// them (the thread sanitizer's build checks it). No block waits for the main
// thread, every output is finite, and a reset afterwards plays what a new
// instance plays.
TEST(ProductActivationThreads, TogglesWhileBlocksRunOnAnotherThread) {
    // The product, settling on four blocks of silence rather than 58, so that
    // the toggles come often.
    class QuicklySettled : public Processor {
    public:
        QuicklySettled() : Processor(FUID(0x41435449, 0x56415445, 0x00000000, 0x00000002)) {}
        int64_t getSettleSamples() override { return 4 * 256; }
    };
    constexpr int32 blockSize = 256;
    constexpr size_t periodBlocks = 64;
    const Stereo in = activationProgramme(blockSize * periodBlocks);
    Instance instance(blockSize, kActivationRate, {}, new QuicklySettled);
    std::atomic<long> blocksRun{0};
    std::atomic<bool> toggled{false};
    std::thread mainThread([&] {
        while (blocksRun.load() == 0) std::this_thread::yield();
        for (int k = 0; k < 2000; ++k) {
            EXPECT_EQ(instance.processor->setActive(k % 2 == 1), kResultOk);
            // Now and then a set-up while active, as some hosts make, ending
            // on the first one's: for other blocks (the stream goes on), and
            // every other time at another rate (the engine starts again).
            if (k % 50 == 49) {
                const double rate = k / 50 % 4 == 2 ? 44100.0 : kActivationRate;
                ProcessSetup setup{kRealtime, kSample32, k / 50 % 2 == 0 ? 2 * blockSize : blockSize, rate};
                EXPECT_EQ(instance.processor->setupProcessing(setup), kResultOk);
            }
        }
        toggled.store(true);
    });
    HostProcessData block;
    block.prepare(2, 2, blockSize);
    long unclean = 0;
    long notFinite = 0;
    for (size_t b = 0; !toggled.load(); ++b) {
        const size_t at = b % periodBlocks * blockSize;
        std::copy_n(in.left.begin() + static_cast<std::ptrdiff_t>(at), blockSize, block.input(0));
        std::copy_n(in.right.begin() + static_cast<std::ptrdiff_t>(at), blockSize, block.input(1));
        block.clearChanges();
        // Through the bypass and into and out of mono now and then, so that
        // both crossfades and the bypass delay are in use.
        if (b % 37 == 0) block.inputChanges().addChange(static_cast<ParamID>(Bypass), 0, b / 37 % 2 == 0 ? 1.0 : 0.0);
        if (b % 53 == 0) block.inputChanges().addChange(static_cast<ParamID>(Mode), 0, b / 53 % 2 == 0 ? 0.0 : 0.5);
        RealTimeGuard guard;
        const tresult result = instance.processor->process(block.setNumSamples(blockSize));
        guard.stop();
        EXPECT_EQ(result, kResultOk);
        if (!guard.clean()) ++unclean;
        for (int32 k = 0; k < blockSize; ++k)
            if (!std::isfinite(block.output(0)[k]) || !std::isfinite(block.output(1)[k])) ++notFinite;
        blocksRun.fetch_add(1);
    }
    mainThread.join();
    EXPECT_EQ(unclean, 0) << "blocks that allocated, threw or waited, of " << blocksRun.load();
    EXPECT_EQ(notFinite, 0);

    const Settings settings{{Bypass, 0.0}, {Mode, 0.5}};
    Instance fresh(blockSize, kActivationRate, {}, new QuicklySettled);
    const Stereo expected = fresh.render(in, settings);
    instance.resetAsJuceHostsDo();
    EXPECT_TRUE(instance.render(in, settings) == expected);
}

namespace {

// The state stream with one entry's value replaced (entries are id, value).
std::vector<uint8> withValue(std::vector<uint8> bytes, int32 id, float value) {
    for (size_t offset = 4; offset + 8 <= bytes.size(); offset += 8) {
        int32 entry = 0;
        std::memcpy(&entry, bytes.data() + offset, 4);
        if (entry == id) std::memcpy(bytes.data() + offset + 4, &value, 4);
    }
    return bytes;
}

Stereo slice(const Stereo& s, size_t from, size_t count) {
    const auto a = static_cast<std::ptrdiff_t>(from);
    const auto b = static_cast<std::ptrdiff_t>(from + count);
    return {{s.left.begin() + a, s.left.begin() + b}, {s.right.begin() + a, s.right.begin() + b}};
}

enum class Leave { Block, State, Preset };
enum class Start { ActivatedInMono, ReactivatedInMono, SwitchedToMono };

struct LeaveMonoCase {
    const char* name;
    Leave how;
    double target; // the mode left for: 0.5 dual, 1.0 linked
    size_t monoSamples;
    Start start;
};

constexpr size_t kPastFade = 6144;
constexpr size_t kAfterSwitch = 14400; // 300 ms
constexpr size_t kTwentySeconds = 960000;

// Renders `in` through one instance: settled in mono as the case says, then
// the switch out of mono; returns the right output of the kAfterSwitch
// samples from the switch on.
std::vector<float> leaveMono(const LeaveMonoCase& c, const Stereo& in) {
    std::vector<uint8> monoState;
    {
        Instance probe(512);
        monoState = withValue(probe.state(), Mode, 0.0f);
    }
    const bool activatedInMono = c.start == Start::ActivatedInMono;
    Instance instance(512, kActivationRate, activatedInMono ? monoState : std::vector<uint8>{});
    size_t at = 0;
    auto next = [&](size_t count, const Settings& settings = {}) {
        instance.render(slice(in, at, count), settings);
        at += count;
    };
    if (c.start == Start::ReactivatedInMono) {
        next(kPastFade);
        next(512, {{Mode, 0.0}});
        instance.resetAsJuceHostsDo();
    }
    if (c.start == Start::SwitchedToMono) {
        next(kPastFade);
        next(c.monoSamples, {{Mode, 0.0}});
    } else {
        next(kPastFade + c.monoSamples);
    }
    EXPECT_TRUE(instance.processor->isMono());
    Settings leaving;
    if (c.how == Leave::Block) leaving = {{Mode, c.target}};
    // A preset as the editor hands it over: every value, the mode among them.
    if (c.how == Leave::Preset) leaving = {{InputGainL, 0.5}, {InputGainR, 0.5}, {Mode, c.target}, {Mix, 1.0}, {OutL, 0.5}, {OutR, 0.5}};
    if (c.how == Leave::State) instance.setState(withValue(instance.state(), Mode, static_cast<float>(c.target)));
    const Stereo after = instance.render(slice(in, at, kAfterSwitch), leaving);
    EXPECT_FALSE(instance.processor->isMono());
    return after.right;
}

class LeavingMono : public ::testing::TestWithParam<LeaveMonoCase> {};

// Leaving mono must not put the DC blockers' idle level, restarted from
// zero, on the right output: that is a step of 0.49 that takes 16 blocks to
// fade.
TEST_P(LeavingMono, SilenceStaysAtTheIdleLevel) {
    const LeaveMonoCase& c = GetParam();
    const size_t total = 2 * kPastFade + 512 + c.monoSamples + kAfterSwitch;
    const Stereo silence{std::vector<float>(total, 0.0f), std::vector<float>(total, 0.0f)};
    const std::vector<float> right = leaveMono(c, silence);
    EXPECT_LT(peak(right, 0, right.size()), 1e-4f);
}

TEST_P(LeavingMono, ASineGoesOnWithoutAStepOrAnOffset) {
    const LeaveMonoCase& c = GetParam();
    const size_t total = 2 * kPastFade + 512 + c.monoSamples + kAfterSwitch;
    const Stereo in = sine(total, 1000.0, 0.25f);
    const std::vector<float> right = leaveMono(c, in);
    // The sine's own largest step, as the processor plays it in dual mode.
    Instance dual(512);
    const Stereo steady = dual.render(slice(in, 0, 2 * kPastFade));
    const float own = largestStep(steady.right, kPastFade, 2 * kPastFade);
    EXPECT_GT(own, 0.01f);
    EXPECT_LE(largestStep(right, 0, right.size()), 1.5f * own);
    // Every 10 ms holds ten whole periods: its mean is the offset.
    for (size_t from = 0; from + 480 <= right.size(); from += 480) {
        double sum = 0.0;
        for (size_t n = from; n < from + 480; ++n) sum += right[n];
        EXPECT_NEAR(sum / 480.0, 0.0, 1e-3) << "window at " << from << " after the switch";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Switches, LeavingMono,
    ::testing::Values(
        LeaveMonoCase{"BlockToDualAfterOneBlock", Leave::Block, 0.5, 512, Start::SwitchedToMono},
        LeaveMonoCase{"BlockToLinkedAfterOneBlock", Leave::Block, 1.0, 512, Start::SwitchedToMono},
        LeaveMonoCase{"StateToDualActivatedInMono", Leave::State, 0.5, 512, Start::ActivatedInMono},
        LeaveMonoCase{"StateToLinkedReactivatedInMono", Leave::State, 1.0, 512, Start::ReactivatedInMono},
        LeaveMonoCase{"PresetToDualReactivatedInMono", Leave::Preset, 0.5, 512, Start::ReactivatedInMono},
        LeaveMonoCase{"PresetToLinkedAfterOneBlock", Leave::Preset, 1.0, 512, Start::SwitchedToMono},
        LeaveMonoCase{"BlockToDualAfterTwentySeconds", Leave::Block, 0.5, kTwentySeconds, Start::SwitchedToMono},
        LeaveMonoCase{"StateToLinkedAfterTwentySecondsActivatedInMono", Leave::State, 1.0, kTwentySeconds,
                      Start::ActivatedInMono},
        LeaveMonoCase{"PresetToDualAfterTwentySecondsReactivatedInMono", Leave::Preset, 0.5, kTwentySeconds,
                      Start::ReactivatedInMono}),
    [](const ::testing::TestParamInfo<LeaveMonoCase>& info) { return std::string(info.param.name); });

struct BypassToggleCase {
    const char* name;
    int32 blockSize;
    size_t onAt;  // the sample whose block switches the bypass on
    size_t offAt; // and off
};

class BypassToggle : public ::testing::TestWithParam<BypassToggleCase> {};

// Switching the bypass off must not put the audio held in the engine's
// latency and filters from before the bypass into the output: that gives
// steps of up to 0.53 on a 0.3 sine whose own largest step is 0.019.
TEST_P(BypassToggle, NeverStepsAndEndsWhereANeverBypassedRenderIs) {
    const BypassToggleCase& c = GetParam();
    const auto block = static_cast<size_t>(c.blockSize);
    const size_t total = 24000;
    const Stereo in = sine(total, 440.0, 0.3f);
    Instance plain(c.blockSize);
    const Stereo expected = plain.render(in, {}, c.blockSize);

    Instance toggled(c.blockSize);
    Stereo out{std::vector<float>(total), std::vector<float>(total)};
    // Each switch comes with the block that holds its sample, at that offset.
    for (size_t start = 0; start < total; start += block) {
        const size_t n = std::min(block, total - start);
        Settings change;
        if (c.onAt >= start && c.onAt < start + n) change.push_back({Bypass, 1.0});
        if (c.offAt >= start && c.offAt < start + n) change.push_back({Bypass, 0.0});
        const Stereo part = toggled.render(slice(in, start, n), change, c.blockSize);
        std::copy(part.left.begin(), part.left.end(), out.left.begin() + static_cast<std::ptrdiff_t>(start));
        std::copy(part.right.begin(), part.right.end(), out.right.begin() + static_cast<std::ptrdiff_t>(start));
    }
    const float own = std::max(largestStep(expected.left, 0, total), largestStep(in.left, 0, total));
    EXPECT_LE(largestStep(out.left, 0, total), 1.5f * own);
    EXPECT_LE(largestStep(out.right, 0, total), 1.5f * own);

    const size_t onBlock = c.onAt / block * block;
    const size_t offBlock = c.offAt / block * block;
    const size_t crossfade = 480;
    // Bypassed and past the crossfade: the input, 11 samples late, bit for bit.
    for (size_t n = onBlock + crossfade; n < offBlock; ++n)
        ASSERT_EQ(out.left[n], n >= 11 ? in.left[n - 11] : 0.0f) << n;
    // After the fade, what a processor never bypassed plays.
    if (onBlock >= 5120)
        for (size_t n = offBlock + crossfade; n < total; ++n) {
            ASSERT_EQ(out.left[n], expected.left[n]) << n;
            ASSERT_EQ(out.right[n], expected.right[n]) << n;
        }
}

INSTANTIATE_TEST_SUITE_P(
    Switches, BypassToggle,
    ::testing::Values(BypassToggleCase{"Small", 64, 8000, 12000}, BypassToggleCase{"Large", 1024, 8192 + 300, 14336 + 700},
                      BypassToggleCase{"SmallForAFractionOfAPeriod", 64, 8000 + 13, 8064 + 40},
                      BypassToggleCase{"LargeForOneBlock", 1024, 8192 + 1000, 9216 + 5},
                      BypassToggleCase{"SmallDuringTheStartUpFade", 64, 1000, 1100},
                      BypassToggleCase{"LargeDuringTheStartUpFade", 1024, 2100, 4000}),
    [](const ::testing::TestParamInfo<BypassToggleCase>& info) { return std::string(info.param.name); });

// How a host meets a block longer than its set-up: it sends it as it is, or
// (JUCE-based hosts) sets up again for it first, deactivated around the
// set-up, or (pedalboard and other hosts on an older JUCE) active and
// processing, activating again after it without a deactivation, and goes on
// with the stream.
enum class LongerBlock { SentAsItIs, SetUpAgain, SetUpWhileActive };

struct BypassedBlocksCase {
    const char* name;
    int32 setUpFor;
    std::vector<int32> blocks;
    LongerBlock host;
    bool inPlace; // the output buffers are the input's, as JUCE-based hosts give them
};

// White noise at -6 dBFS, different on each side.
Stereo bypassNoise(size_t frames) {
    Stereo s{std::vector<float>(frames), std::vector<float>(frames)};
    uint32_t state = 4242u;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(static_cast<int32_t>(state)) / 4294967296.0f;
    };
    for (size_t n = 0; n < frames; ++n) {
        s.left[n] = next();
        s.right[n] = next();
    }
    return s;
}

// What one set-up call took: the growth of the heap, and the allocations it made.
struct SetUpCost {
    size_t heapGrowth = 0;
    long allocations = 0;
};

// A processor driven block by block at kActivationRate, set up first for
// `setUpFor` samples, by a host whose buffers hold `largest` samples (the
// output buffers the input's when `inPlace`) and that may set it up again or
// reset it between blocks.
class SteppedHost {
public:
    SteppedHost(uint32 instance, int32 setUpFor, int32 largest, bool inPlace = false, double rate = kActivationRate) {
        processor = new Processor(FUID(0x42595041, 0x53534544, 0x00000000, instance));
        EXPECT_EQ(processor->initialize(&host), kResultOk) << processor->getEngineError();
        EXPECT_EQ(setUp(setUpFor, rate), kResultOk);
        EXPECT_EQ(processor->setActive(true), kResultOk);
        EXPECT_EQ(processor->setProcessing(true), kResultOk);
        block.prepare(2, 2, largest, 8);
        if (inPlace)
            for (int32 ch = 0; ch < 2; ++ch) block.outputBus().channelBuffers32[ch] = block.input(ch);
    }
    ~SteppedHost() {
        processor->setProcessing(false);
        processor->setActive(false);
        processor->terminate();
        processor->release();
    }
    SteppedHost(const SteppedHost&) = delete;
    SteppedHost& operator=(const SteppedHost&) = delete;

    // As hosts set up again in the middle of a stream: deactivated around it,
    // or (SetUpWhileActive) active and processing, then activated again
    // without a deactivation.
    void setUpAgain(int32 samples, LongerBlock how = LongerBlock::SetUpAgain, double rate = kActivationRate) {
        EXPECT_EQ(trySetUpAgain(samples, how, rate), kResultOk);
    }
    // As setUpAgain, whatever the set-up's result, which is returned. With
    // `cost`, what the set-up call itself took is written there.
    tresult trySetUpAgain(int32 samples, LongerBlock how, double rate, SetUpCost* cost = nullptr) {
        if (how != LongerBlock::SetUpWhileActive) stop();
        const size_t heapBefore = HeapInUse::bytes();
        RealTimeGuard guard;
        const tresult result = setUp(samples, rate);
        guard.stop();
        const size_t heapAfter = HeapInUse::bytes();
        if (cost != nullptr) *cost = {heapAfter > heapBefore ? heapAfter - heapBefore : 0, guard.allocations()};
        start();
        return result;
    }
    // A reset: deactivated and activated again.
    void reset() {
        stop();
        start();
    }
    // The `n` samples of `in` from `at` as one block, with Bypass set to
    // `bypass` when it is a number, and `settings`; the output goes to `out`
    // from `at`.
    void run(const Stereo& in, size_t at, int32 n, double bypass, Stereo& out, const Settings& settings = {}) {
        const auto from = static_cast<std::ptrdiff_t>(at);
        std::copy_n(in.left.begin() + from, n, block.input(0));
        std::copy_n(in.right.begin() + from, n, block.input(1));
        block.clearChanges();
        if (!std::isnan(bypass)) block.inputChanges().addChange(static_cast<ParamID>(Bypass), 0, bypass);
        for (const auto& [id, value] : settings) block.inputChanges().addChange(static_cast<ParamID>(id), 0, value);
        EXPECT_EQ(processor->process(block.setNumSamples(n)), kResultOk);
        std::copy_n(block.outputBus().channelBuffers32[0], n, out.left.begin() + from);
        std::copy_n(block.outputBus().channelBuffers32[1], n, out.right.begin() + from);
    }

private:
    tresult setUp(int32 samples, double rate) {
        ProcessSetup setup{kRealtime, kSample32, samples, rate};
        return processor->setupProcessing(setup);
    }
    void stop() {
        EXPECT_EQ(processor->setProcessing(false), kResultOk);
        EXPECT_EQ(processor->setActive(false), kResultOk);
    }
    void start() {
        EXPECT_EQ(processor->setActive(true), kResultOk);
        EXPECT_EQ(processor->setProcessing(true), kResultOk);
    }

    Processor* processor = nullptr;
    ActivationHost host;
    HostProcessData block;
};

constexpr double NoBypassChange = std::numeric_limits<double>::quiet_NaN();

// A processor driven as the case's host drives it, bypassed from its first
// block, which also follows an activation.
Stereo renderBypassedBlocks(const BypassedBlocksCase& c, const Stereo& in) {
    const int32 largest = std::max(c.setUpFor, *std::max_element(c.blocks.begin(), c.blocks.end()));
    SteppedHost host(1, c.setUpFor, largest, c.inPlace);
    int32 setUpFor = c.setUpFor;
    Stereo out{std::vector<float>(in.left.size()), std::vector<float>(in.left.size())};
    size_t at = 0;
    for (size_t b = 0; b < c.blocks.size(); ++b) {
        const int32 n = c.blocks[b];
        if (c.host != LongerBlock::SentAsItIs && n > setUpFor) host.setUpAgain(setUpFor = n, c.host);
        host.run(in, at, n, b == 0 ? 1.0 : NoBypassChange, out);
        at += static_cast<size_t>(n);
    }
    return out;
}

size_t totalLength(const std::vector<int32>& blocks) {
    size_t total = 0;
    for (int32 n : blocks) total += static_cast<size_t>(n);
    return total;
}

void PrintTo(const BypassedBlocksCase& c, std::ostream* os) { *os << c.name; }

class BypassedBlocks : public ::testing::TestWithParam<BypassedBlocksCase> {};

// A host that set up for its first call's 500 samples and then set up again
// for 2048 got, at the start of the longer block, 11 samples of silence in
// place of the input (up to 0.42 off on this noise): the new set-up emptied
// the bypass delay.
TEST_P(BypassedBlocks, AreTheInputElevenSamplesLateWhateverTheirLength) {
    const BypassedBlocksCase& c = GetParam();
    const size_t total = totalLength(c.blocks);
    const Stereo in = bypassNoise(total);
    const Stereo out = renderBypassedBlocks(c, in);
    // Bypassed from the first block on, so no crossfade: every sample.
    for (size_t n = 0; n < total; ++n) {
        ASSERT_EQ(out.left[n], n >= 11 ? in.left[n - 11] : 0.0f) << n;
        ASSERT_EQ(out.right[n], n >= 11 ? in.right[n - 11] : 0.0f) << n;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, BypassedBlocks,
    ::testing::Values(
        BypassedBlocksCase{"OfOneSample", 500, std::vector<int32>(700, 1), LongerBlock::SentAsItIs, false},
        BypassedBlocksCase{"OfTheSetUpsLength", 2048, {2048, 2048, 2048}, LongerBlock::SentAsItIs, false},
        BypassedBlocksCase{"FirstCallShorterSetUpForTheLongest", 2048, {500, 2048, 1, 2048, 500}, LongerBlock::SentAsItIs,
                           true},
        BypassedBlocksCase{"LongerThanTheSetUpSentAsTheyAre", 500, {500, 2048, 1, 4096, 501, 500},
                           LongerBlock::SentAsItIs, false},
        BypassedBlocksCase{"LongerThanTheSetUpSentAsTheyAreInPlace", 500, {500, 2048, 1, 4096, 501, 500},
                           LongerBlock::SentAsItIs, true},
        BypassedBlocksCase{"FirstCallShorterSetUpAgain", 500, {500, 2048, 1, 4096, 501, 500}, LongerBlock::SetUpAgain,
                           true},
        BypassedBlocksCase{"GrowingFromOneSampleSetUpAgain", 1, {1, 1, 11, 12, 500, 2048, 11, 2049},
                           LongerBlock::SetUpAgain, false},
        BypassedBlocksCase{"FirstCallShorterSetUpWhileActive", 500, {500, 2048, 1, 4096, 501, 500},
                           LongerBlock::SetUpWhileActive, true},
        BypassedBlocksCase{"GrowingFromOneSampleSetUpWhileActive", 1, {1, 1, 11, 12, 500, 2048, 11, 2049},
                           LongerBlock::SetUpWhileActive, false}),
    [](const ::testing::TestParamInfo<BypassedBlocksCase>& info) { return std::string(info.param.name); });

// Leaving the bypass in the first block after a set-up for longer blocks
// jumped from the input to the restarted engine's silent output: the
// crossfade goes on with the delay it mixes.
TEST(BypassedBlocksSetUpAgain, LeavingTheBypassRightAfterAddsNoStep) {
    const std::vector<int32> blocks{500, 500, 500, 2048, 2048};
    const size_t total = totalLength(blocks);
    const Stereo in = sine(total, 440.0, 0.3f);
    Instance plain(512);
    const Stereo steady = plain.render(sine(12000, 440.0, 0.3f));
    const float own = std::max(largestStep(steady.left, 8000, 12000), largestStep(in.left, 0, total));

    SteppedHost host(3, 500, 2048);
    Stereo out{std::vector<float>(total), std::vector<float>(total)};
    size_t at = 0;
    for (size_t b = 0; b < blocks.size(); ++b) {
        const int32 n = blocks[b];
        double bypass = b == 0 ? 1.0 : NoBypassChange;
        if (b == 3) {
            host.setUpAgain(n);
            bypass = 0.0;
        }
        host.run(in, at, n, bypass, out);
        at += static_cast<size_t>(n);
    }
    EXPECT_LE(largestStep(out.left, 11, total), 1.5f * own);
    EXPECT_LE(largestStep(out.right, 11, total), 1.5f * own);
}

struct BypassResetCase {
    const char* name;
    std::vector<int32> blocks; // set up for the first
    std::vector<int32> setUpBefore; // per block: 0, or a set-up for this many samples, deactivated around it
    bool resetBeforeLast; // deactivated and activated again before the last block
};

void PrintTo(const BypassResetCase& c, std::ostream* os) { *os << c.name; }

class BypassAfterAReset : public ::testing::TestWithParam<BypassResetCase> {};

// What keeps the bypassed signal going through a set-up for longer blocks
// must not keep it through a reset: the last block starts from silence.
TEST_P(BypassAfterAReset, StartsFromSilence) {
    const BypassResetCase& c = GetParam();
    const size_t total = totalLength(c.blocks);
    const Stereo in = bypassNoise(total);
    SteppedHost host(2, c.blocks.front(), *std::max_element(c.blocks.begin(), c.blocks.end()));
    Stereo out{std::vector<float>(total), std::vector<float>(total)};
    size_t at = 0;
    for (size_t b = 0; b < c.blocks.size(); ++b) {
        const int32 n = c.blocks[b];
        const bool last = b + 1 == c.blocks.size();
        if (last && c.resetBeforeLast) host.reset();
        if (c.setUpBefore[b] > 0) host.setUpAgain(c.setUpBefore[b]);
        host.run(in, at, n, b == 0 ? 1.0 : NoBypassChange, out);
        if (last) {
            for (size_t k = at; k < at + 11; ++k) {
                EXPECT_EQ(out.left[k], 0.0f) << k - at;
                EXPECT_EQ(out.right[k], 0.0f) << k - at;
            }
            for (size_t k = at + 11; k < total; ++k) ASSERT_EQ(out.left[k], in.left[k - 11]) << k - at;
        }
        at += static_cast<size_t>(n);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, BypassAfterAReset,
    ::testing::Values(BypassResetCase{"ResetThenSetUpForLongerBlocks", {500, 500, 2048}, {0, 0, 2048}, true},
                      BypassResetCase{"SetUpAgainForTheSameLength", {500, 500, 500}, {0, 0, 500}, false},
                      BypassResetCase{"SetUpAgainForShorterBlocks", {2048, 2048, 500}, {0, 0, 500}, false}),
    [](const ::testing::TestParamInfo<BypassResetCase>& info) { return std::string(info.param.name); });

struct MidStreamSetUpCase {
    const char* name;
    LongerBlock host; // SetUpAgain or SetUpWhileActive
    std::vector<int32> blocks; // set up for the first
    size_t setUpAt; // the block before which the host sets up again, for that block's length
    double rate; // of that set-up
    bool restarts; // the engine starts again there, as after a reactivation
    bool bypassGoesOn; // the bypass delay keeps what it holds
};

void PrintTo(const MidStreamSetUpCase& c, std::ostream* os) { *os << c.name; }

class SetUpMidStream : public ::testing::TestWithParam<MidStreamSetUpCase> {};

// Set up again while active and processing for another block size, the
// processor goes on as if set up for the largest block: a stream that is not
// bypassed neither falls to silence nor fades in again, as it would after a
// reactivation. Only a new rate (or a reset around the set-up) starts the
// engine again; the bypassed input is delayed exactly, emptied only by a new
// rate.
TEST_P(SetUpMidStream, GoesOnAsIfSetUpForTheLargestBlockOrStartsAsAReactivationDoes) {
    const MidStreamSetUpCase& c = GetParam();
    const size_t total = totalLength(c.blocks);
    const Stereo in = bypassNoise(total);
    const int32 largest = *std::max_element(c.blocks.begin(), c.blocks.end());
    size_t from = 0;
    for (size_t b = 0; b < c.setUpAt; ++b) from += static_cast<size_t>(c.blocks[b]);

    // What plays from the set-up on when the engine starts again: a new
    // instance set up for it; otherwise, from the start, an instance set up
    // for the largest block from the start, never set up again.
    Stereo expected{std::vector<float>(total), std::vector<float>(total)};
    {
        SteppedHost reference(5, c.restarts ? c.blocks[c.setUpAt] : largest, largest, false,
                              c.restarts ? c.rate : kActivationRate);
        size_t at = c.restarts ? from : 0;
        for (size_t b = c.restarts ? c.setUpAt : 0; b < c.blocks.size(); ++b) {
            reference.run(in, at, c.blocks[b], NoBypassChange, expected);
            at += static_cast<size_t>(c.blocks[b]);
        }
    }
    for (const double bypass : {1.0, 0.0}) {
        SCOPED_TRACE(bypass);
        SteppedHost host(4, c.blocks.front(), largest);
        Stereo out{std::vector<float>(total), std::vector<float>(total)};
        size_t at = 0;
        for (size_t b = 0; b < c.blocks.size(); ++b) {
            if (b == c.setUpAt) host.setUpAgain(c.blocks[b], c.host, c.rate);
            host.run(in, at, c.blocks[b], b == 0 ? bypass : NoBypassChange, out);
            at += static_cast<size_t>(c.blocks[b]);
        }
        for (size_t n = bypass > 0.5 || !c.restarts ? 0 : from; n < total; ++n) {
            float left = expected.left[n], right = expected.right[n];
            if (bypass > 0.5) {
                const bool emptied = !c.bypassGoesOn && n >= from && n < from + 11;
                left = n >= 11 && !emptied ? in.left[n - 11] : 0.0f;
                right = n >= 11 && !emptied ? in.right[n - 11] : 0.0f;
            }
            ASSERT_EQ(out.left[n], left) << n;
            ASSERT_EQ(out.right[n], right) << n;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, SetUpMidStream,
    ::testing::Values(
        MidStreamSetUpCase{"LongerDeactivatedAround", LongerBlock::SetUpAgain, {500, 500, 2048, 2048, 500}, 2,
                           kActivationRate, true, true},
        MidStreamSetUpCase{"LongerWhileActive", LongerBlock::SetUpWhileActive, {500, 500, 2048, 2048, 500}, 2,
                           kActivationRate, false, true},
        MidStreamSetUpCase{"OneLongerBlockWhileActive", LongerBlock::SetUpWhileActive,
                           {512, 512, 512, 512, 2048, 512, 512}, 4, kActivationRate, false, true},
        MidStreamSetUpCase{"ShorterWhileActive", LongerBlock::SetUpWhileActive, {2048, 2048, 500, 500, 1}, 2,
                           kActivationRate, false, true},
        MidStreamSetUpCase{"SameWhileActive", LongerBlock::SetUpWhileActive, {500, 500, 500, 500}, 2,
                           kActivationRate, false, true},
        MidStreamSetUpCase{"AnotherRateWhileActive", LongerBlock::SetUpWhileActive, {500, 500, 500, 500}, 2, 44100.0,
                           true, false},
        MidStreamSetUpCase{"LongerAtAnotherRateWhileActive", LongerBlock::SetUpWhileActive, {500, 500, 2048, 500}, 2,
                           44100.0, true, false}),
    [](const ::testing::TestParamInfo<MidStreamSetUpCase>& info) { return std::string(info.param.name); });

// One longer block in mid-stream, set up for while active and processing
// (pedalboard's pattern): the restarted engine fell to silence there, here a
// step of 16 times the steady one of a 440 Hz sine. Bypass on or off, in
// every mode, the stream goes on without a step.
TEST(SetUpWhileActive, OneLongerBlockAddsNoStepInAnyMode) {
    // The longer block starts where the sine stands near its peak.
    std::vector<int32> blocks(25, 512);
    blocks.push_back(2048);
    blocks.insert(blocks.end(), 8, 512);
    const size_t total = totalLength(blocks);
    const size_t longerAt = 25 * 512;
    const Stereo in = sine(total, 440.0, 0.3f);
    for (const double mode : {0.0, 0.5, 1.0}) {
        for (const double bypass : {0.0, 1.0}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " bypass " << bypass);
            SteppedHost host(6, 512, 2048);
            Stereo out{std::vector<float>(total), std::vector<float>(total)};
            size_t at = 0;
            for (size_t b = 0; b < blocks.size(); ++b) {
                const int32 n = blocks[b];
                if (n > 512) host.setUpAgain(n, LongerBlock::SetUpWhileActive);
                host.run(in, at, n, b == 0 ? bypass : NoBypassChange, out, b == 0 ? Settings{{Mode, mode}} : Settings{});
                at += static_cast<size_t>(n);
            }
            for (const auto* channel : {&out.left, &out.right}) {
                // Past the start-up fade and the DC blockers' first swing.
                const float steady = largestStep(*channel, 6144, longerAt);
                EXPECT_GT(steady, 0.01f);
                EXPECT_LE(largestStep(*channel, longerAt - 512, total), 1.5f * steady);
            }
        }
    }
}

// A set-up the engine refuses (for blocks beyond any buffer's, or at a rate
// too low for the equaliser's designs), on any path, changes nothing: the output is, sample for sample, what an instance
// that never saw it plays (deactivated and activated again where the host
// did so around the set-up). The refused block size, kept half set, would
// make every block play silence until a set-up passed.
// A refused block size also takes no memory, and as little work as the
// quickest refusal: sizes only the oversampled graphs refuse (4,194,305 to
// 2^24 samples) are refused before any graph grows for them (grown first,
// the other graphs would hold up to a few hundred megabytes until a later
// set-up).
struct RefusedSetUpCase {
    const char* name;
    LongerBlock host; // SetUpAgain (inactive) or SetUpWhileActive
    std::vector<int32> samples; // each set up for in turn
    double rate;
};

void PrintTo(const RefusedSetUpCase& c, std::ostream* os) { *os << c.name; }

class RefusedSetUp : public ::testing::TestWithParam<RefusedSetUpCase> {};

// At 3500 Hz and below the 7 kHz high shelf, run at four times the rate,
// would reach half of it: the engine refuses such a rate after some of its
// graphs have taken it.
constexpr double RefusedRate = 1000.0;

TEST_P(RefusedSetUp, ChangesNothing) {
    const RefusedSetUpCase& c = GetParam();
    const std::vector<int32> blocks(12, 512);
    const size_t total = totalLength(blocks);
    const size_t refusedAt = 5;
    const Stereo in = bypassNoise(total);
    Stereo out{std::vector<float>(total), std::vector<float>(total)};
    Stereo expected = out;
    SteppedHost host(11, 512, 512);
    SteppedHost reference(12, 512, 512);
    for (size_t b = 0, at = 0; b < blocks.size(); at += static_cast<size_t>(blocks[b]), ++b) {
        for (const int32 samples : b == refusedAt ? c.samples : std::vector<int32>{}) {
            SCOPED_TRACE(samples);
            SetUpCost cost;
            EXPECT_EQ(host.trySetUpAgain(samples, c.host, c.rate, &cost), kInvalidArgument);
            EXPECT_LT(cost.heapGrowth, size_t{1} << 20);
            // The refusal's message and its unwinding; a graph sized for
            // the refused blocks would take several buffers each.
            if (c.rate != RefusedRate) {
                EXPECT_LE(cost.allocations, 8);
            }
            if (c.host != LongerBlock::SetUpWhileActive) reference.reset();
        }
        host.run(in, at, blocks[b], NoBypassChange, out);
        reference.run(in, at, blocks[b], NoBypassChange, expected);
    }
    const size_t from = refusedAt * 512;
    EXPECT_GT(peak(out.left, from, total), 0.05f);
    EXPECT_GT(peak(out.right, from, total), 0.05f);
    for (size_t n = 0; n < total; ++n) {
        ASSERT_EQ(out.left[n], expected.left[n]) << n;
        ASSERT_EQ(out.right[n], expected.right[n]) << n;
    }
}

constexpr int32 BeyondEveryBuffer = static_cast<int32>(qel::MaxBufferSamples) + 1;
// The first size only the oversampled graphs refuse, two about 2^23, and
// the last three about the bound, beyond which every graph refuses.
const std::vector<int32> RefusedSizes{4194305, (1 << 23) - 1, 1 << 23, (1 << 24) - 1, 1 << 24, BeyondEveryBuffer};

INSTANTIATE_TEST_SUITE_P(
    Paths, RefusedSetUp,
    ::testing::Values(
        RefusedSetUpCase{"Inactive", LongerBlock::SetUpAgain, RefusedSizes, kActivationRate},
        RefusedSetUpCase{"InactiveAtAnotherRate", LongerBlock::SetUpAgain, RefusedSizes, 44100.0},
        RefusedSetUpCase{"InactiveAtARefusedRate", LongerBlock::SetUpAgain, {512}, RefusedRate},
        RefusedSetUpCase{"AnotherRateWhileActive", LongerBlock::SetUpWhileActive, RefusedSizes, 44100.0},
        RefusedSetUpCase{"ARefusedRateWhileActive", LongerBlock::SetUpWhileActive, {1024}, RefusedRate},
        RefusedSetUpCase{"SameRateWhileActive", LongerBlock::SetUpWhileActive, RefusedSizes, kActivationRate}),
    [](const ::testing::TestParamInfo<RefusedSetUpCase>& info) { return std::string(info.param.name); });

// Seeded random host histories of blocks, bypass switches, resets and
// set-ups (active or deactivated around, at either rate), some of them
// refused: the output is, sample for sample, that of a twin given the same
// history without the refused set-ups (a deactivation and an activation
// where the host made them around one).
TEST(RefusedSetUps, AnyHistoryPlaysAsOneThatNeverSawThem) {
    constexpr int events = 28;
    const Stereo in = bypassNoise(static_cast<size_t>(events) * 1024);
    for (const uint32_t seed : {5u, 6u, 7u}) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        auto pick = [&random](int count) { return static_cast<int>(random() % static_cast<uint32_t>(count)); };
        SteppedHost host(13, 512, 1024);
        SteppedHost twin(14, 512, 1024);
        Stereo out{std::vector<float>(in.left.size()), std::vector<float>(in.left.size())};
        Stereo expected = out;
        int32 setUpFor = 512;
        size_t at = 0;
        int refusals = 0;
        for (int e = 0; e < events; ++e) {
            const LongerBlock how = pick(2) == 0 ? LongerBlock::SetUpAgain : LongerBlock::SetUpWhileActive;
            const double rate = pick(3) == 0 ? 44100.0 : kActivationRate;
            switch (pick(8)) {
            case 0: {
                const int32 samples = 256 << pick(3);
                host.setUpAgain(samples, how, rate);
                twin.setUpAgain(samples, how, rate);
                setUpFor = samples;
                break;
            }
            case 1:
            case 2: {
                ++refusals;
                const bool lowRate = pick(3) == 0;
                const int32 samples = lowRate ? 256 << pick(3) : RefusedSizes[static_cast<size_t>(pick(6))];
                EXPECT_EQ(host.trySetUpAgain(samples, how, lowRate ? RefusedRate : rate), kInvalidArgument);
                if (how != LongerBlock::SetUpWhileActive) twin.reset();
                break;
            }
            case 3:
                host.reset();
                twin.reset();
                break;
            default: {
                const auto n = static_cast<int32>(1 + pick(setUpFor));
                const double bypass = pick(6) == 0 ? static_cast<double>(pick(2)) : NoBypassChange;
                host.run(in, at, n, bypass, out);
                twin.run(in, at, n, bypass, expected);
                at += static_cast<size_t>(n);
            }
            }
        }
        ASSERT_GT(refusals, 0);
        EXPECT_GT(peak(out.left, 0, at), 0.05f);
        for (size_t n = 0; n < at; ++n) {
            ASSERT_EQ(out.left[n], expected.left[n]) << n;
            ASSERT_EQ(out.right[n], expected.right[n]) << n;
        }
    }
}

// A set-up for much longer blocks and then one for shorter blocks again
// gives the longer blocks' buffers back (after a block of 4,194,304 samples
// they hold 2.77 GB): at once when the host deactivates around the set-up;
// active, where the stream goes on in those buffers, at the next reset.
// After it the instance plays as one that never saw the longer blocks, reset
// at the same point.
TEST(SetUpForShorterBlocks, GivesBackTheLongerBlocksMemory) {
    constexpr int32 longer = 1 << 16;
    constexpr size_t blocks = 8;
    const Stereo in = bypassNoise(blocks * 512);
    for (const LongerBlock how : {LongerBlock::SetUpAgain, LongerBlock::SetUpWhileActive}) {
        SCOPED_TRACE(how == LongerBlock::SetUpAgain ? "deactivated around" : "active");
        SteppedHost host(15, 512, 512);
        SteppedHost reference(16, 512, 512);
        Stereo out{std::vector<float>(in.left.size()), std::vector<float>(in.left.size())};
        Stereo expected = out;
        host.run(in, 0, 512, NoBypassChange, out);
        reference.run(in, 0, 512, NoBypassChange, expected);

        const size_t base = HeapInUse::bytes();
        host.setUpAgain(longer, how);
        const size_t grown = HeapInUse::bytes();
        host.setUpAgain(512, how);
        if (how == LongerBlock::SetUpWhileActive) host.reset();
        const size_t fitted = HeapInUse::bytes();
        reference.reset();
        // Some forty bytes for every sample of a block.
        ASSERT_GT(grown, base + static_cast<size_t>(longer) * 40);
        EXPECT_LT(fitted, base + (grown - base) / 16) << "held: " << fitted - base << " of " << grown - base;

        for (size_t b = 1; b < blocks; ++b) {
            host.run(in, b * 512, 512, NoBypassChange, out);
            reference.run(in, b * 512, 512, NoBypassChange, expected);
        }
        EXPECT_GT(peak(out.left, 512, out.left.size()), 0.05f);
        EXPECT_EQ(out, expected);
    }
}

} // namespace
