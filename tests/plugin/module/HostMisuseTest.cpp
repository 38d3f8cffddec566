// The plug-in as a careless or hostile host drives it, through the bundle's
// entry points: calls out of order, odd set-ups, missing and shared buffers,
// parameter lists at their limits, damaged state streams, and state,
// parameters and activation changing on a second thread while blocks run.
// Every case: no crash, a result code, every output sample finite, and the
// instance still works afterwards.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <thread>
#include <vector>

#include "tests/plugin/module/LoadedModule.h"
#include "platform/vst3/IAudioProcessor.h"
#include "platform/vst3/IComponent.h"
#include "platform/vst3/IPluginFactory.h"
#include "platform/vst3host/HostApplication.h"
#include "platform/vst3host/HostProcessData.h"
#include "platform/vst3host/MemoryStream.h"
#include "plugin/processor/ProductClassIds.h"
#include "tests/plugin/processor/ProductParameterIds.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// The latency the processor must report for every block size and rate it accepts.
constexpr uint32 ProductLatencySamples = 11;

// One processor instance created by the bundle's factory, released at the end.
class Instance {
public:
    // If creation fails, component stays null, and query returns null for a null object, so
    // processor is null too. Tests check processor before using it.
    explicit Instance(IPluginFactory* factory) {
        void* object = nullptr;
        if (factory->createInstance(ProcessorClassId.data(), IComponent::iid.data(), &object) == kResultOk)
            component = static_cast<IComponent*>(object);
        processor = query<IAudioProcessor>(component);
    }
    // Releases the reference query obtained, then the component, then the host, which this
    // instance creates and owns.
    ~Instance() {
        if (processor != nullptr) processor->release();
        if (component != nullptr) component->release();
        host->release();
    }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    tresult setup(int32 maxBlock, double rate) {
        // Always realtime, 32-bit processing; only the block length and the rate vary.
        ProcessSetup setup{kRealtime, kSample32, maxBlock, rate};
        return processor->setupProcessing(setup);
    }
    // initialize, set-up, activate: as a host starts a plug-in.
    void start(int32 maxBlock = 512, double rate = 48000.0) {
        // An ASSERT inside this void helper returns only from start, so the test goes on after a
        // failed step, with the failure recorded.
        ASSERT_EQ(component->initialize(host), kResultOk);
        ASSERT_EQ(setup(maxBlock, rate), kResultOk);
        ASSERT_EQ(component->setActive(true), kResultOk);
        ASSERT_EQ(processor->setProcessing(true), kResultOk);
    }
    std::vector<uint8> state() {
        MemoryStream stream;
        // getState writes into a fresh stream, and the bytes are returned as the stream holds
        // them.
        EXPECT_EQ(component->getState(&stream), kResultOk);
        return stream.getData();
    }
    void stop() {
        // The reverse of start. The results are not checked.
        processor->setProcessing(false);
        component->setActive(false);
        component->terminate();
    }

    // Created with the instance and released last, in the destructor.
    HostApplication* host = new HostApplication();
    IComponent* component = nullptr;
    IAudioProcessor* processor = nullptr;
};

// A block of noise through the processor; the result code, and whether every
// output sample is finite.
struct BlockRun {
    tresult result;
    bool finite;
};

BlockRun runBlock(IAudioProcessor& processor, HostProcessData& block, int32 n, uint32 seed) {
    // A fixed seed makes each call with the same seed send the same noise. The outputs are zeroed,
    // so a sample the processor leaves unwritten reads as a finite zero rather than an earlier
    // block's data.
    std::minstd_rand random(seed);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    for (int32 c = 0; c < 2; ++c) {
        for (int32 k = 0; k < n; ++k) block.input(c)[k] = noise(random);
        std::fill(block.output(c), block.output(c) + n, 0.0f);
    }
    // n may be shorter than the prepared length, and only the first n samples of each channel are
    // checked.
    const tresult result = processor.process(block.setNumSamples(n));
    bool finite = true;
    for (int32 c = 0; c < 2; ++c)
        for (int32 k = 0; k < n; ++k) finite = finite && std::isfinite(block.output(c)[k]);
    // Drops the changes queued for this block, so each call sends only what was added since the
    // previous one.
    block.clearChanges();
    return {result, finite};
}

// The instance still produces finite audio and a sound state.
void expectWorking(Instance& instance, int32 n = 256) {
    HostProcessData block;
    block.prepare(2, 2, n);
    const BlockRun run = runBlock(*instance.processor, block, n, 99);
    EXPECT_EQ(run.result, kResultOk);
    EXPECT_TRUE(run.finite);
    const std::vector<uint8> bytes = instance.state();
    // The entry count, then an id and a value per entry.
    ASSERT_GE(bytes.size(), 4u);
    // The state is read as a 4-byte entry count, then a 4-byte id and a 4-byte float per entry,
    // all in host byte order. Three entries, for example, make 4 + 24 = 28 bytes.
    int32 entries = 0;
    std::memcpy(&entries, bytes.data(), 4);
    ASSERT_EQ(bytes.size(), 4u + 8u * static_cast<size_t>(entries));
    // Offset 8 is the first value: the count sits at 0, the first id at 4, its value at 8 to 11.
    // Each step of 8 reaches the next value. NaN fails the range check, since both comparisons are
    // false for it.
    for (size_t offset = 8; offset < bytes.size(); offset += 8) {
        float value;
        std::memcpy(&value, bytes.data() + offset, 4);
        EXPECT_TRUE(value >= 0.0f && value <= 1.0f) << "entry " << (offset - 8) / 8;
    }
}

class HostMisuse : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test loads the module afresh through its LoadedModule member. SetUp stops the test
        // if the module failed to open or to enter, and the factory reference it takes is released
        // in TearDown.
        ASSERT_NE(module.handle, nullptr) << module.error;
        ASSERT_TRUE(module.entered);
        factory = module.getFactory();
        ASSERT_NE(factory, nullptr);
    }
    void TearDown() override {
        if (factory != nullptr) factory->release();
    }

    LoadedModule module;
    IPluginFactory* factory = nullptr;
};

TEST_F(HostMisuse, ProcessBeforeSetUpAndAfterTerminate) {
    Instance instance(factory);
    ASSERT_NE(instance.processor, nullptr);
    HostProcessData block;
    block.prepare(2, 2, 128);
    // Blocks are run at each stage of the life cycle. Before set-up, while inactive and after
    // terminate, only finite output is required, not a particular result code.
    const BlockRun beforeInitialize = runBlock(*instance.processor, block, 128, 1);
    EXPECT_TRUE(beforeInitialize.finite);
    ASSERT_EQ(instance.component->initialize(instance.host), kResultOk);
    const BlockRun beforeSetUp = runBlock(*instance.processor, block, 128, 2);
    EXPECT_TRUE(beforeSetUp.finite);
    EXPECT_EQ(instance.component->setActive(true), kResultOk);
    // Repeated activations and deactivations must each succeed.
    EXPECT_EQ(instance.component->setActive(true), kResultOk) << "activating twice";
    // Set-up arrives while already active, and the next block must then succeed.
    ASSERT_EQ(instance.setup(128, 48000.0), kResultOk);
    EXPECT_EQ(runBlock(*instance.processor, block, 128, 3).result, kResultOk);
    EXPECT_EQ(instance.component->setActive(false), kResultOk);
    EXPECT_EQ(instance.component->setActive(false), kResultOk) << "deactivating twice";
    EXPECT_TRUE(runBlock(*instance.processor, block, 128, 4).finite) << "inactive";
    EXPECT_EQ(instance.component->terminate(), kResultOk);
    EXPECT_TRUE(runBlock(*instance.processor, block, 128, 5).finite) << "after terminate";
    EXPECT_EQ(instance.component->terminate(), kResultOk) << "terminating twice";
}

TEST_F(HostMisuse, EveryBlockSizeAndRateGivesFiniteOutputAndTheSameLatency) {
    Instance instance(factory);
    instance.start();
    // Each pair is set up while inactive and then activated again, and the latency must be the
    // same for all of them. Blocks of the full length and of (n + 1) / 2 are run, so 7 gives 4 and
    // 1 gives 1.
    for (int32 maxBlock : {1, 7, 64, 480, 4096, 8192}) {
        for (double rate : {22050.0, 44100.0, 48000.0, 96000.0, 192000.0}) {
            SCOPED_TRACE(std::to_string(maxBlock) + " samples at " + std::to_string(rate));
            instance.component->setActive(false);
            ASSERT_EQ(instance.setup(maxBlock, rate), kResultOk);
            ASSERT_EQ(instance.component->setActive(true), kResultOk);
            EXPECT_EQ(instance.processor->getLatencySamples(), ProductLatencySamples);
            HostProcessData block;
            block.prepare(2, 2, maxBlock);
            for (int32 n : {maxBlock, (maxBlock + 1) / 2}) {
                const BlockRun run = runBlock(*instance.processor, block, n, static_cast<uint32>(n));
                EXPECT_EQ(run.result, kResultOk);
                EXPECT_TRUE(run.finite);
            }
        }
    }
    // Sizes and rates a host must not give are refused with a code.
    EXPECT_NE(instance.setup(0, 48000.0), kResultOk);
    EXPECT_NE(instance.setup(-5, 48000.0), kResultOk);
    // An infinite rate would overflow the warm-up's length at the next activation.
    for (double rate : {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(), 1e12, 0.0,
                        -48000.0}) {
        SCOPED_TRACE(rate);
        instance.component->setActive(false);
        // Each bad rate must be refused with kInvalidArgument, and activating and processing
        // afterwards must still work.
        EXPECT_EQ(instance.setup(512, rate), kInvalidArgument);
        ASSERT_EQ(instance.component->setActive(true), kResultOk);
        expectWorking(instance);
    }
    instance.stop();
}

TEST_F(HostMisuse, MissingAndSharedBuffers) {
    Instance instance(factory);
    instance.start(256);
    struct Case {
        const char* label;
        // Each case damages the prepared ProcessData or its buses after the block has been filled.
        void (*spoil)(ProcessData&, HostProcessData&);
    } cases[] = {
        {"no input buses", [](ProcessData& d, HostProcessData&) { d.inputs = nullptr; }},
        {"no output buses", [](ProcessData& d, HostProcessData&) { d.outputs = nullptr; }},
        {"no input channel list", [](ProcessData&, HostProcessData& b) { b.inputBus().channelBuffers32 = nullptr; }},
        {"no output channel list", [](ProcessData&, HostProcessData& b) { b.outputBus().channelBuffers32 = nullptr; }},
        {"null channels", [](ProcessData&, HostProcessData& b) {
             b.inputBus().channelBuffers32[1] = nullptr;
             b.outputBus().channelBuffers32[0] = nullptr;
         }},
        {"in place", [](ProcessData&, HostProcessData& b) {
             for (int32 c = 0; c < 2; ++c) b.outputBus().channelBuffers32[c] = b.inputBus().channelBuffers32[c];
         }},
        {"one buffer for everything", [](ProcessData&, HostProcessData& b) {
             for (int32 c = 0; c < 2; ++c)
                 b.outputBus().channelBuffers32[c] = b.inputBus().channelBuffers32[c] = b.input(0);
         }},
        // The buffers hold them; the block is longer than the set-up promised.
        {"more samples than set up", [](ProcessData& d, HostProcessData&) { d.numSamples = 1024; }},
        {"negative sample count", [](ProcessData& d, HostProcessData&) { d.numSamples = -3; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each damage is tried once with bypass off and once with it on.
        for (bool bypassed : {false, true}) {
            HostProcessData spoiled;
            // The buffers hold 1024 samples while 256 are announced, so the case that raises
            // numSamples to 1024 stays inside them. The inputs hold a constant 0.25.
            spoiled.prepare(2, 2, 1024);
            ProcessData& d = spoiled.setNumSamples(256);
            for (int32 ch = 0; ch < 2; ++ch) std::fill(spoiled.input(ch), spoiled.input(ch) + 1024, 0.25f);
            spoiled.inputChanges().addChange(Bypass, 0, bypassed ? 1.0 : 0.0);
            c.spoil(d, spoiled);
            // Only finiteness of all 1024 output samples on both channels is checked. In the
            // shared-buffer cases, input and output are the same memory.
            instance.processor->process(d);  // any code, no crash
            for (int32 ch = 0; ch < 2; ++ch)
                for (int32 k = 0; k < 1024; ++k) ASSERT_TRUE(std::isfinite(spoiled.output(ch)[k]));
        }
        // After both runs, the instance must handle a normal, undamaged block.
        expectWorking(instance);
    }
    instance.stop();
}

TEST_F(HostMisuse, ParameterListsAtTheirLimits) {
    Instance instance(factory);
    instance.start(256);
    HostProcessData block;
    block.prepare(2, 2, 256, 128);
    // Zero and one, out-of-range, infinite and NaN normalized values. Each is sent to every
    // product parameter, to ids the processor does not have, and as a run of Mix points at offsets
    // 0, 7, 14 and so on up to 294, past the 256-sample block.
    const double values[] = {0.0, 1.0, -1.0, 2.0, 1e30, -1e30, INFINITY, -INFINITY, NAN};
    for (double value : values) {
        SCOPED_TRACE(value);
        for (int32 id = 0; id < ProductParameterCount; ++id) block.inputChanges().addChange(static_cast<ParamID>(id), 0, value);
        for (ParamID unknown : {20u, 1000u, 0x7FFFFFFFu, 0xFFFFFFFFu}) block.inputChanges().addChange(unknown, 0, value);
        // Many points on one queue, at offsets up to and past the block.
        for (int32 offset = 0; offset < 300; offset += 7) block.inputChanges().addChange(Mix, offset, value);
        const BlockRun run = runBlock(*instance.processor, block, 256, 7);
        EXPECT_EQ(run.result, kResultOk);
        EXPECT_TRUE(run.finite);
        // Out of bypass again for the check.
        block.inputChanges().addChange(Bypass, 0, 0.0);
        expectWorking(instance);
    }
    instance.stop();
}

TEST_F(HostMisuse, TruncatedAndGarbageStateStreams) {
    Instance instance(factory);
    instance.start(256);
    const std::vector<uint8> bytes = instance.state();

    std::vector<std::vector<uint8>> streams;
    // Every prefix of a valid state in steps of three bytes, from empty to just short of full, so
    // the cuts fall inside counts, ids and values.
    for (size_t length = 0; length < bytes.size(); length += 3) streams.emplace_back(bytes.begin(), bytes.begin() + length);
    auto word = [](int32 v) {
        std::vector<uint8> w(4);
        std::memcpy(w.data(), &v, 4);
        return w;
    };
    streams.push_back(word(0x7FFFFFFF));          // a huge count with nothing behind it
    streams.push_back(word(-1));
    streams.push_back(word(static_cast<int32>(0x80000000)));
    // Seeded, so every run tries the same streams: 32 random ones of up to 299 bytes, and 32
    // copies of the valid state with six bytes overwritten, which may hit the same byte twice.
    std::minstd_rand random(5);
    for (int k = 0; k < 32; ++k) {
        std::vector<uint8> garbage(static_cast<size_t>(random() % 300));
        for (uint8& b : garbage) b = static_cast<uint8>(random());
        streams.push_back(garbage);
        std::vector<uint8> damaged = bytes;
        for (int flips = 0; flips < 6; ++flips) damaged[random() % damaged.size()] = static_cast<uint8>(random());
        streams.push_back(damaged);
    }
    for (const std::vector<uint8>& stream : streams) {
        SCOPED_TRACE(stream.size());
        MemoryStream in(stream);
        const tresult result = instance.component->setState(&in);
        // Either code is accepted, but afterwards the instance must keep producing finite audio
        // and a state whose values are normalized.
        EXPECT_TRUE(result == kResultOk || result == kResultFalse) << result;
        expectWorking(instance);
    }
    // Null streams are refused with kInvalidArgument in both directions.
    EXPECT_EQ(instance.component->setState(nullptr), kInvalidArgument);
    EXPECT_EQ(instance.component->getState(nullptr), kInvalidArgument);
    instance.stop();
}

TEST_F(HostMisuse, RandomAutomationOfEveryParameter) {
    Instance instance(factory);
    instance.start(64);
    HostProcessData block;
    block.prepare(2, 2, 64, 64);
    std::minstd_rand random(11);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // 3000 blocks of 64 samples, each with up to five changes at random offsets inside the block.
    // About one value in fifty lies in [-2, 2) instead of [0, 1).
    for (int b = 0; b < 3000; ++b) {
        const int changes = static_cast<int>(random() % 6);
        for (int k = 0; k < changes; ++k) {
            const auto id = static_cast<ParamID>(random() % ProductParameterCount);
            // Mostly in range, now and then a value a careless host sends.
            const double value = random() % 50 == 0 ? unit(random) * 4.0 - 2.0 : unit(random);
            block.inputChanges().addChange(id, static_cast<int32>(random() % 64), value);
        }
        const BlockRun run = runBlock(*instance.processor, block, 64, static_cast<uint32>(b));
        // The ASSERTs end the test at the first failing block and name it.
        ASSERT_EQ(run.result, kResultOk) << "block " << b;
        ASSERT_TRUE(run.finite) << "block " << b;
    }
    expectWorking(instance);
    instance.stop();
}

// Blocks run on one thread while another sets and reads the state, moves
// parameters through the state and switches the component off and on.
TEST_F(HostMisuse, StateAndActivationChangingOnAnotherThreadWhileBlocksRun) {
    Instance instance(factory);
    instance.start(128);
    // Taken while no other thread runs; the second thread then rewrites copies of it.
    const std::vector<uint8> saved = instance.state();

    std::atomic<bool> stop{false};
    // This lambda runs on the new thread, while the test's own thread runs the blocks below.
    std::thread mainThread([&] {
        std::minstd_rand random(3);
        int round = 0;
        while (!stop.load()) {
            std::vector<uint8> state = saved;
            // Writes one of 1000 steps in [0, 1] into the value slots. The bound offset + 4 <=
            // size - 8 leaves the last entry as saved: with 28 bytes, the values at 8 and 16
            // change and the one at 24 does not.
            for (size_t offset = 8; offset + 4 <= state.size() - 8; offset += 8) {
                const float value = static_cast<float>(random() % 1000) / 999.0f;
                std::memcpy(state.data() + offset, &value, 4);
            }
            MemoryStream in(state);
            // The results are not checked; what matters is that these calls overlap process on the
            // other thread.
            instance.component->setState(&in);
            MemoryStream out;
            instance.component->getState(&out);
            // Every eighth round, the component is switched off and on between state calls.
            if (++round % 8 == 0) {
                instance.component->setActive(false);
                instance.component->setActive(true);
            }
        }
    });
    HostProcessData block;
    block.prepare(2, 2, 128);
    for (int b = 0; b < 400; ++b) {
        // b % Bypass cycles through the ids below Bypass, so Bypass itself is never sent. The
        // values step through 0, 1/6, and so on up to 1.
        block.inputChanges().addChange(static_cast<ParamID>(b % Bypass), 0, (b % 7) / 6.0);
        const BlockRun run = runBlock(*instance.processor, block, 128, static_cast<uint32>(b));
        EXPECT_EQ(run.result, kResultOk);
        ASSERT_TRUE(run.finite) << "block " << b;
    }
    // The second thread is stopped only after all 400 blocks, and joined before the final checks
    // touch the instance.
    stop.store(true);
    mainThread.join();
    expectWorking(instance);
    instance.stop();
}

} // namespace
