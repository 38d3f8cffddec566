/*
 * Drives a QelVst3Processor subclass, built from small inline system and UI descriptions, through
 * the VST3 calls a host makes: initialize, setupProcessing, setActive, process, getState/setState,
 * terminate and release. TinyProcessor overrides the description, factory, ramp, latency and hook
 * methods, so each test can steer them through public fields, and it exposes the protected control
 * maps for checking. TinyBlock builds one block of host buffers with a known input ramp and a 99
 * sentinel in every output sample, so untouched samples show. The fixture initializes, sets up a
 * 64-sample maximum and activates before each test, then deactivates, terminates and releases
 * afterwards; the start-up tests build their own processors instead. The state helpers write and
 * read the stream as little-endian 32-bit words: an entry count, then (id, value) pairs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/Control.h"
#include "engine/core/Driver.h"
#include "engine/io/Logger.h"
#include "engine/core/QELException.h"
#include "engine/core/Types.h"
#include "engine/elements/Gain.h"
#include "plugin/processor/QelDSPElementFactory.h"
#include "plugin/processor/QelVst3Processor.h"
#include "platform/vst3host/HostProcessData.h"
#include "platform/vst3host/MemoryStream.h"
#include "platform/vst3/OwnerManagedInterfaces.h"
#include "platform/vst3host/ParameterChanges.h"
#include "tests/support/RealTimeGuard.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// Two channels through a gain each, a "Trap" graph whose element fails on
// demand (so that engine failures can be provoked from a parameter), and a
// "Spare" graph for the controls that no UI control reaches.
const char* const TinySystem = R"(<?xml version="1.0"?>
<System>
  <Graphs>
    <Graph Name="L" Type="DSP">
      <Element Type="Gain" Name="g">
        <Properties Gain="1"/>
        <Inputs><Input Port="in" Element="Graph" Output="0"/></Inputs>
      </Element>
      <Inputs><Input Graph="System" Node="0"/></Inputs>
      <Output><Node Name="out" Element="g" Port="out"/></Output>
    </Graph>
    <Graph Name="R" Type="DSP">
      <Element Type="Gain" Name="g">
        <Properties Gain="1"/>
        <Inputs><Input Port="in" Element="Graph" Output="0"/></Inputs>
      </Element>
      <Inputs><Input Graph="System" Node="1"/></Inputs>
      <Output><Node Name="out" Element="g" Port="out"/></Output>
    </Graph>
    <Graph Name="Trap" Type="DSP">
      <Element Type="Trap" Name="t">
        <Properties Gain="1"/>
        <Inputs><Input Port="in" Element="Graph" Output="0"/></Inputs>
      </Element>
      <Inputs><Input Graph="System" Node="0"/></Inputs>
      <Output><Node Name="out" Element="t" Port="out"/></Output>
    </Graph>
    <Graph Name="Spare" Type="DSP">
      <Element Type="Gain" Name="g1">
        <Properties Gain="1"/>
        <Inputs><Input Port="in" Element="Graph" Output="0"/></Inputs>
      </Element>
      <Element Type="Gain" Name="g2">
        <Properties Gain="1"/>
        <Inputs><Input Port="in" Element="g1" Output="out"/></Inputs>
      </Element>
      <Inputs><Input Graph="System" Node="1"/></Inputs>
      <Output><Node Name="out" Element="g2" Port="out"/></Output>
    </Graph>
  </Graphs>
  <Outputs>
    <Output Graph="L" Node="out"/>
    <Output Graph="R" Node="out"/>
    <Output Graph="Trap" Node="out"/>
  </Outputs>
  <Controls>
    <Control Name="GainL" DisplayName="LeftGain" Value="1">
      <Properties><Property Name="Gain" Graph="L" Element="g"/></Properties>
    </Control>
    <Control Name="GainR" DisplayName="RightGain" Value="1">
      <Properties><Property Name="Gain" Graph="R" Element="g"/></Properties>
    </Control>
    <Control Name="Hidden" DisplayName="Nobody" Value="0.25">
      <Properties><Property Name="Gain" Graph="Spare" Element="g1"/></Properties>
    </Control>
    <Control Name="Anonymous" DisplayName="" Value="0.75">
      <Properties><Property Name="Gain" Graph="Spare" Element="g2"/></Properties>
    </Control>
    <Control Name="Fail" DisplayName="Fail" Value="0">
      <Properties><Property Name="Fail" Graph="Trap" Element="t"/></Properties>
    </Control>
  </Controls>
</System>
)";

// One panel: LeftGain 0, RightGain 1, Fail 2, Meter 3, Extra 4; bypass 5.
const char* const TinyUI = R"(<?xml version="1.0"?>
<System>
  <Panels>
    <Panel Name="Main" Background="a.png">
      <UIControls>
        <Control Name="LeftGain" Value="1"><Properties UIControlType="CAnimKnob"/></Control>
        <Control Name="RightGain" Value="1"><Properties UIControlType="CAnimKnob"/></Control>
        <Control Name="Fail" Value="0"><Properties UIControlType="COnOffButton"/></Control>
        <Control Name="Meter" UIOnly="true" Value="0"><Properties UIControlType="QELVUMeter"/></Control>
        <Control Name="Extra" Value="0"><Properties UIControlType="CAnimKnob"/></Control>
      </UIControls>
    </Panel>
  </Panels>
</System>
)";

// Parameter ids follow the order of the UI controls in TinyUI, and the bypass id sits one past the
// last UI control: 5 for five controls, as the first test checks.
constexpr int32 LeftGainId = 0, RightGainId = 1, FailId = 2, BypassId = 5;

// A gain that throws from process while its "Fail" property is above 0.5.
class TrapFilter : public qel::Gain {
public:
    using qel::Gain::process;
    using qel::Gain::propertyChanged;
    // Takes the "Fail" property before Gain sees it, so arming the trap never changes the gain;
    // every other property goes to Gain unchanged.
    void propertyChanged(const std::string& name, qel::scalar value) override {
        if (name == "Fail")
            armed = value > 0.5f;
        else
            qel::Gain::propertyChanged(name, value);
    }
    // Throws before writing any output, so an armed trap raises an exception in the middle of the
    // processor's block; disarmed, it behaves exactly as Gain.
    void process(const qel::scalar* in, qel::scalar* out, uint64_t n) override {
        if (armed) throw qel::QELException("Trap: sprung");
        qel::Gain::process(in, out, n);
    }
    // Starts disarmed, matching the Fail control's description value of 0.
    bool armed = false;
};

// Plugs the tiny descriptions into the processor and lets each test steer the virtual hooks
// through public fields; the accessors expose the control maps that the processor fills at
// initialize.
class TinyProcessor : public QelVst3Processor {
public:
    // getControllerClassId hands back the FUID passed here, as the bus-arrangement test checks.
    TinyProcessor() : QelVst3Processor(FUID(1, 2, 3, 4)) {}

    // Registers a creator only for "Trap"; the Gain elements are still built, since the fixture's
    // initialize succeeds with them.
    std::shared_ptr<qel::PluginDSPElementFactory> createElementFactory() override {
        auto factory = std::make_shared<QelDSPElementFactory>();
        factory->setCreators({{"Trap", [] { return static_cast<qel::Filter*>(new TrapFilter); }}});
        return factory;
    }
    // Copies the current string on each call, so a test can replace system before initialize to
    // feed in a broken description.
    std::shared_ptr<Bytes> getSystemDescription() override {
        return std::make_shared<Bytes>(system.begin(), system.end());
    }
    std::shared_ptr<Bytes> getUIDescription() override { return std::make_shared<Bytes>(ui.begin(), ui.end()); }
    // Sets the length of the start-up fade. Tests set 0 to get unfaded output from the first
    // block, and the fade tests count 512 samples per ramp block.
    int32 getRampBlocks() override { return rampBlocks; }
    // Sets the delay that the bypass path applies; tests that change it call setup again before
    // processing.
    uint32 getLatencySamples() override { return latency; }
    // Throws on demand to show that a failing hook is contained: a block still runs and returns
    // kResultOk, and setState reports kResultFalse.
    void setParameter(int32 id, float value) override {
        if (throwOnParameter) throw std::runtime_error("hook failure");
        QelVst3Processor::setParameter(id, value);
    }
    // Counts the calls instead of writing output parameters; the count tells which blocks reach
    // the reporting step, which bypassed blocks and blocks without buses do not.
    bool processOutputParameterChanges(ProcessData&) override {
        ++outputHookCalls;
        return true;
    }

    // With the flag on, the test below expects the left output on both channels.
    void setMono(bool on) { mono.store(on); }
    const auto& byId() const { return controlsById; }
    const auto& byName() const { return controlsByName; }
    const auto& uiById() const { return uiControlsById; }
    const auto& uiByName() const { return uiControlsByName; }
    const auto& controlList() const { return controls; }

    // Both descriptions are read at initialize, so tests replace them on a fresh processor before
    // that call.
    std::string system = TinySystem;
    std::string ui = TinyUI;
    // Three blocks of 512 samples give the fade tests a 1536-sample fade.
    int32 rampBlocks = 3;
    uint32 latency = 0;
    bool throwOnParameter = false;
    // Each block that reaches processOutputParameterChanges adds one.
    int outputHookCalls = 0;
};

// Stands in for the host's context object.
class TinyHost : public OwnerManagedInterfaces<FUnknown> {};

// One block's worth of host buffers: a ramp on every input channel, 99 in
// every output sample so that what the processor leaves alone shows, and the
// parameter lists. inPointers/outPointers are the pointer lists the host hands
// over, open to change; inData/outData always see the buffers themselves.
struct TinyBlock : HostProcessData {
    // Each of the two buses holds a single pointer list, whose entries a test may null or rewire
    // per case.
    explicit TinyBlock(int32 n, int32 inChannels = 2, int32 outChannels = 2) {
        prepare(inChannels, outChannels, n, 8);
        setNumSamples(n);
        // A bus without channels is still announced: that layout is under test, not a missing bus.
        data().numInputs = 1;
        // Points the process data at the helper's own buses, so a test can afterwards detach them
        // or zero their counts.
        data().inputs = &inputBus();
        data().numOutputs = 1;
        data().outputs = &outputBus();
        data().processContext = nullptr; // a host may give no transport at all
        // All flags are set so that a processed block shows it cleared them, as the
        // parameter-queue test expects 0.
        outputBus().silenceFlags = 0xFF;
        const auto size = static_cast<size_t>(n);
        // Input channel c, sample k, holds 0.25*(c+1) + 0.001*k: channel 1, sample 4 is 0.504.
        // Channels therefore differ, and each sample within a channel is distinct.
        for (int32 c = 0; c < inChannels; ++c) {
            inData.emplace_back(input(c), size);
            for (int32 k = 0; k < n; ++k) inData[c][k] = 0.25f * static_cast<float>(c + 1) + 0.001f * k;
        }
        for (int32 c = 0; c < outChannels; ++c) {
            outData.emplace_back(output(c), size);
            // The ramp never produces 99, so any 99 left behind means the processor did not write
            // that sample.
            std::fill(outData[c].begin(), outData[c].end(), 99.0f);
        }
        // Captured after prepare. Writing through these pointers changes the host's pointer lists,
        // which inData and outData do not follow, so a test can null or swap a channel and still
        // read the real buffers.
        inPointers = inputBus().channelBuffers32;
        outPointers = outputBus().channelBuffers32;
    }

    std::vector<std::span<float>> inData, outData;
    float** inPointers = nullptr;
    float** outPointers = nullptr;
};

// Copies of a block's channels, for whole-buffer comparisons.
std::vector<std::vector<float>> samples(const std::vector<std::span<float>>& channels) {
    // Copies rather than spans, so the result compares by value and is unaffected by later writes
    // to the buffers.
    std::vector<std::vector<float>> copies;
    for (const auto& channel : channels) copies.emplace_back(channel.begin(), channel.end());
    return copies;
}

class QelVst3ProcessorTest : public ::testing::Test {
protected:
    // A failed initialize stops the test and shows the engine's error. setup's result goes into
    // setupResult without an assertion, so tests can also probe set-ups that are refused.
    void SetUp() override {
        processor = new TinyProcessor;
        ASSERT_EQ(processor->initialize(&host), kResultOk) << processor->getEngineError();
        // Set-up comes before activation, and the 64-sample maximum is the baseline several tests
        // compare against.
        setup(64);
        ASSERT_EQ(processor->setActive(true), kResultOk);
    }
    // Undoes SetUp in reverse order; release drops the VST3 reference instead of calling delete.
    void TearDown() override {
        processor->setActive(false);
        processor->terminate();
        processor->release();
    }
    // Fields in ProcessSetup order: process mode, sample size, maximum block size, sample rate.
    void setup(int32 maxBlock, int32 sampleSize = kSample32) {
        ProcessSetup s{kRealtime, sampleSize, maxBlock, 48000.0};
        setupResult = processor->setupProcessing(s);
    }

    TinyHost host;
    TinyProcessor* processor = nullptr;
    tresult setupResult = kResultOk;
};

// Serialises the current state into a MemoryStream and returns the raw bytes; a failing getState
// is recorded, but the bytes are returned anyway.
std::vector<uint8> tinyState(TinyProcessor* p) {
    MemoryStream stream;
    EXPECT_EQ(p->getState(&stream), kResultOk);
    return stream.getData();
}

// Reads a little-endian word: bytes {6,0,0,0} give 6. The offset is not bounds-checked, so callers
// keep offset+4 within the vector.
int32 wordAt(const std::vector<uint8>& bytes, size_t offset) {
    return static_cast<int32>(static_cast<uint32>(bytes[offset]) | static_cast<uint32>(bytes[offset + 1]) << 8 |
                              static_cast<uint32>(bytes[offset + 2]) << 16 |
                              static_cast<uint32>(bytes[offset + 3]) << 24);
}

// Reinterprets the word's bits as a float through memcpy instead of a pointer cast.
float floatAt(const std::vector<uint8>& bytes, size_t offset) {
    const int32 word = wordAt(bytes, offset);
    float value;
    std::memcpy(&value, &word, 4);
    return value;
}

// Appends the word lowest byte first, the inverse of wordAt; shifting the unsigned form keeps
// negative ids such as -4 well defined.
void putWord(std::vector<uint8>& bytes, int32 word) {
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<uint8>(static_cast<uint32>(word) >> shift));
}

void putFloat(std::vector<uint8>& bytes, float value) {
    int32 word;
    std::memcpy(&word, &value, 4);
    putWord(bytes, word);
}

// A state stream: the entry count, then the (id, value) entries, less the
// last `cut` bytes.
std::vector<uint8> stateEntries(int32 count, std::initializer_list<std::pair<int32, float>> list, size_t cut = 0) {
    // count is written as given, even when it disagrees with the list, so a stream can claim more
    // or fewer entries than it holds. Count 2 with two entries and cut 2 leaves 4+16-2 = 18 bytes,
    // ending inside the second value.
    std::vector<uint8> bytes;
    putWord(bytes, count);
    for (const auto& [id, value] : list) {
        putWord(bytes, id);
        putFloat(bytes, value);
    }
    // cut must not exceed the size, or the unsigned subtraction wraps.
    bytes.resize(bytes.size() - cut);
    return bytes;
}

// --- Set-up and parameter mapping ----------------------------------------------------------

TEST_F(QelVst3ProcessorTest, NumbersParametersAcrossPanelsAndMapsControlsByDisplayName) {
    // Five UI controls give ids 0 to 4, so the bypass takes 5.
    EXPECT_EQ(processor->getBypassId(), BypassId) << "five UI controls over two panels";
    const auto& controls = *processor->controlList();
    ASSERT_EQ(controls.size(), 5u);
    struct Expected {
        const char* name;
        int32 id;
    };
    // Unmatched display names keep -(index + 2).
    const Expected expected[] = {{"GainL", 0}, {"GainR", 1}, {"Hidden", -4}, {"Anonymous", -5}, {"Fail", 2}};
    // Controls keep description order, and byId must map each id, negative ones included, to the
    // same object as the list.
    for (size_t k = 0; k < controls.size(); ++k) {
        EXPECT_EQ(controls[k]->getName(), expected[k].name);
        EXPECT_EQ(controls[k]->getId(), expected[k].id) << expected[k].name;
        EXPECT_EQ(processor->byId().at(expected[k].id), controls[k]);
    }
    // Only controls with a display name are found by it.
    EXPECT_EQ(processor->byName().count("Nobody"), 1u);
    EXPECT_EQ(processor->byName().count(""), 0u);
    // UI ids come from panel position alone: Extra at 4 has no engine control, and the UI-only
    // Meter still holds id 3.
    EXPECT_EQ(processor->uiById().at(4)->name, "Extra");
    EXPECT_EQ(processor->uiById().at(1)->name, "RightGain");
    EXPECT_EQ(processor->uiById().at(2)->name, "Fail");
    EXPECT_EQ(processor->uiByName().at("LeftGain")->id, 0);
    // All five UI controls are indexed by name, the UI-only Meter included.
    EXPECT_EQ(processor->uiByName().size(), 5u);
}

// A second panel restarts the ids at 0, so its first control would share id
// 0 with the first panel's: refused before any parameter is mapped, with the
// reason kept for the developer (the other refusals: ParameterLayoutTest).
TEST(QelVst3ProcessorStartUp, UIDescriptionWithARepeatedIdIsRefused) {
    // Built without the fixture, so that initialize can be seen failing.
    auto* processor = new TinyProcessor;
    processor->ui = R"(<System><Panels>
        <Panel Name="Main" Background="a.png"><UIControls><Control Name="LeftGain" Value="1"/></UIControls></Panel>
        <Panel Name="Second" Background="b.png"><UIControls><Control Name="Extra" Value="0"/></UIControls></Panel>
        </Panels></System>)";
    TinyHost host;
    // Each panel starts again at id 0, so LeftGain and Extra both claim 0.
    EXPECT_EQ(processor->initialize(&host), kResultFalse);
    EXPECT_EQ(processor->getEngineError(), "UI description: parameter id 0 is used by both \"LeftGain\" and \"Extra\"");
    // After the refusal, no control is mapped and no parameter layout is kept.
    EXPECT_TRUE(processor->byId().empty());
    EXPECT_FALSE(processor->getParameterLayout());
    // terminate and release still run after a failed initialize.
    processor->terminate();
    processor->release();
}

TEST_F(QelVst3ProcessorTest, SecondInitializeIsRefusedAndKeepsTheEngine) {
    // The driver pointer is compared, so a second initialize must neither rebuild nor replace the
    // engine.
    const auto engine = processor->getDriver();
    EXPECT_EQ(processor->initialize(&host), kResultFalse);
    EXPECT_EQ(processor->getDriver(), engine);
}

TEST_F(QelVst3ProcessorTest, AnswersBusArrangementsAndSampleSizes) {
    SpeakerArrangement stereo = SpeakerArr::kStereo, mono = SpeakerArr::kMono;
    SpeakerArrangement otherPair = kSpeakerL | kSpeakerC;
    SpeakerArrangement two[2] = {SpeakerArr::kStereo, SpeakerArr::kStereo};

    // A stereo pair on both sides is accepted.
    EXPECT_EQ(processor->setBusArrangements(&stereo, 1, &stereo, 1), kResultOk);
    EXPECT_EQ(processor->setBusArrangements(&otherPair, 1, &otherPair, 1), kResultOk)
        << "any two-speaker arrangement is accepted";
    SpeakerArrangement arrangement = 0;
    EXPECT_EQ(processor->getBusArrangement(kInput, 0, arrangement), kResultOk);
    EXPECT_EQ(arrangement, otherPair);
    // Two input buses are refused, and the arrangement set just before is kept.
    EXPECT_EQ(processor->setBusArrangements(two, 2, &stereo, 1), kResultFalse);
    EXPECT_EQ(processor->getBusArrangement(kInput, 0, arrangement), kResultOk);
    EXPECT_EQ(arrangement, otherPair) << "two inputs change nothing";
    // Not stereo and the current input is not stereo: back to stereo, still refused.
    EXPECT_EQ(processor->setBusArrangements(&stereo, 1, &mono, 1), kResultFalse);
    EXPECT_EQ(processor->getBusArrangement(kOutput, 0, arrangement), kResultOk);
    EXPECT_EQ(arrangement, SpeakerArr::kStereo);
    EXPECT_EQ(processor->getBusCount(kAudio, kInput), 1);
    EXPECT_EQ(processor->getBusCount(kAudio, kOutput), 1);
    // Now stereo: a mono request changes nothing.
    EXPECT_EQ(processor->setBusArrangements(&mono, 1, &mono, 1), kResultFalse);
    EXPECT_EQ(processor->getBusArrangement(kInput, 0, arrangement), kResultOk);
    EXPECT_EQ(arrangement, SpeakerArr::kStereo);
    // Null arrays are an invalid argument rather than a plain refusal.
    EXPECT_EQ(processor->setBusArrangements(nullptr, 1, nullptr, 1), kInvalidArgument);

    // Only 32-bit samples are offered, matching setupProcessing's refusal of kSample64.
    EXPECT_EQ(processor->canProcessSampleSize(kSample32), kResultTrue);
    EXPECT_EQ(processor->canProcessSampleSize(kSample64), kResultFalse);
    EXPECT_EQ(processor->getLatencySamples(), 0u);
    // A null message is an invalid argument.
    EXPECT_EQ(processor->notify(nullptr), kInvalidArgument);
    TUID controller;
    EXPECT_EQ(processor->getControllerClassId(controller), kResultOk);
    EXPECT_TRUE(FUID::equal(controller, FUID(1, 2, 3, 4)));
}

TEST_F(QelVst3ProcessorTest, SetupProcessingRefuses64BitAndBadBlockSizesWithoutTouchingTheEngine) {
    // A 64-bit set-up is refused and leaves the driver at the fixture's 64-sample maximum, though
    // 128 was asked.
    setup(128, kSample64);
    EXPECT_EQ(setupResult, kResultFalse);
    EXPECT_EQ(processor->getDriver()->getMaxBlockSize(), 64);
    // A zero-sample maximum is an invalid argument; neither the driver nor the stored ProcessSetup
    // changes.
    setup(0);
    EXPECT_EQ(setupResult, kInvalidArgument);
    EXPECT_EQ(processor->getDriver()->getMaxBlockSize(), 64);
    EXPECT_EQ(processor->getProcessSetup().maxSamplesPerBlock, 64);
    // A valid set-up reaches the driver with both its block size and its sampling rate.
    setup(256);
    EXPECT_EQ(setupResult, kResultOk);
    EXPECT_EQ(processor->getDriver()->getMaxBlockSize(), 256);
    EXPECT_EQ(processor->getDriver()->getSamplingRate(), 48000.0f);

    // A block size beyond any buffer's, while active: refused, and the stream
    // goes on at the size in force, not at the refused size half set, which
    // would play silence until the next set-up.
    processor->rampBlocks = 0;
    setup(static_cast<int32>(qel::MaxBufferSamples) + 1);
    EXPECT_EQ(setupResult, kInvalidArgument);
    EXPECT_EQ(processor->getDriver()->getMaxBlockSize(), 256);
    EXPECT_EQ(processor->getProcessSetup().maxSamplesPerBlock, 256);
    // A 256-sample block is accepted, showing that 256 is still in force. With rampBlocks 0 and
    // unity gains, the output equals the input.
    TinyBlock b(256);
    ASSERT_EQ(processor->process(b.data()), kResultOk);
    EXPECT_EQ(samples(b.outData), samples(b.inData));
}

TEST(QelVst3ProcessorStartUp, EngineThatCannotBeBuiltReportsFailureAndPlaysSilence) {
    TinyHost host;
    auto* p = new TinyProcessor;
    // An unknown graph type keeps the engine from being built.
    p->system = "<System><Graphs><Graph Name=\"x\" Type=\"Nope\"/></Graphs></System>";
    EXPECT_EQ(p->initialize(&host), kResultFalse);
    ProcessSetup s{kRealtime, kSample32, 32, 44100.0};
    // Set-up and activation still run, so that process can be reached.
    p->setupProcessing(s);
    p->setActive(true);
    TinyBlock b(32);
    EXPECT_EQ(p->process(b.data()), kResultOk);
    // Every output sample is zeroed rather than left at 99.
    for (const auto& channel : b.outData)
        for (float v : channel) EXPECT_EQ(v, 0.0f);
    // The output hook still runs once for the silent block.
    EXPECT_EQ(p->outputHookCalls, 1);
    p->terminate();
    p->release();
}

// The process has one logger. A processor releases only the one it installed
// itself (when it goes, or when its start-up fails), never one that the
// embedding program or another instance installed and may still be using.
class NullLogger : public qel::Logger {
public:
    // Hands messages to enqueue and discards writes, so nothing shows up in the test's output.
    void log(const char* message) override { enqueue(message); }
    void write(const char*) override {}
};

class LoggingProcessor : public TinyProcessor {
public:
    // Installs its own logger after the base hook, which makes this instance the owner that must
    // release it.
    void initHook() override {
        TinyProcessor::initHook();
        installLogger(new NullLogger);
    }
};

TEST(QelVst3ProcessorStartUp, KeepsALoggerThatSomeoneElseInstalled) {
    TinyHost host;
    // Installed outside any processor, so neither processor below may release it.
    qel::Logger::setInstance(new NullLogger);
    auto* failing = new TinyProcessor;
    failing->system = "<System><Graphs><Graph Name=\"x\" Type=\"Nope\"/></Graphs></System>";
    EXPECT_EQ(failing->initialize(&host), kResultFalse);
    failing->terminate();
    failing->release();
    // The failed start-up left the outside logger in place.
    EXPECT_TRUE(qel::Logger::isInitialized());

    auto* working = new TinyProcessor;
    EXPECT_EQ(working->initialize(&host), kResultOk);
    working->terminate();
    working->release();
    EXPECT_TRUE(qel::Logger::isInitialized());
    // The test installed this logger, so the test releases it.
    qel::Logger::release();
}

TEST(QelVst3ProcessorStartUp, ReleasesTheLoggerItInstalledOnFailureAndWhenDestroyed) {
    TinyHost host;
    auto* failing = new LoggingProcessor;
    failing->system = "<System><Graphs><Graph Name=\"x\" Type=\"Nope\"/></Graphs></System>";
    EXPECT_EQ(failing->initialize(&host), kResultFalse);
    // The failure released the logger that this instance had just installed.
    EXPECT_FALSE(qel::Logger::isInitialized());
    failing->terminate();
    failing->release();

    auto* working = new LoggingProcessor;
    EXPECT_EQ(working->initialize(&host), kResultOk);
    EXPECT_TRUE(qel::Logger::isInitialized());
    // A second instance finds the logger taken: its start-up fails, and
    // neither that nor its going touches the first instance's logger.
    auto* other = new LoggingProcessor;
    // The logger is already taken, so this start-up fails.
    EXPECT_EQ(other->initialize(&host), kResultFalse);
    EXPECT_TRUE(qel::Logger::isInitialized());
    other->terminate();
    other->release();
    EXPECT_TRUE(qel::Logger::isInitialized());
    working->terminate();
    working->release();
    // Releasing the owning instance is what finally clears the logger.
    EXPECT_FALSE(qel::Logger::isInitialized());
}

// --- Blocks ----------------------------------------------------------------------------------

TEST_F(QelVst3ProcessorTest, ParameterQueuesApplyOnlyTheirLastPointForTheWholeBlock) {
    // No fade, so the output is exactly the input times the gain.
    processor->rampBlocks = 0;
    TinyBlock b(16);
    // Two points for LeftGain: only the last one, 0.5 at offset 8, applies, and from sample 0
    // rather than sample 8.
    b.inputChanges().addChange(LeftGainId, 0, 0.9);
    b.inputChanges().addChange(LeftGainId, 8, 0.5);
    b.inputChanges().addChange(RightGainId, 3, 0.25);
    b.inputChanges().addChange(4, 0, 0.3);   // a UI control with no engine control
    b.inputChanges().addChange(static_cast<ParamID>(-4), 0, 0.3); // negative ids never reach a control
    ASSERT_EQ(processor->process(b.data()), kResultOk);
    for (int32 k = 0; k < 16; ++k) {
        // Left sample 0: 0.25 * 0.5 = 0.125, with the same gain over the whole block.
        EXPECT_FLOAT_EQ(b.outData[0][k], b.inData[0][k] * 0.5f);
        EXPECT_FLOAT_EQ(b.outData[1][k], b.inData[1][k] * 0.25f);
    }
    // Processing the block cleared the 0xFF flags that TinyBlock set.
    EXPECT_EQ(b.outputBus().silenceFlags, 0u);
    // The change sent as id -4 left Hidden at its description value.
    EXPECT_FLOAT_EQ(processor->byId().at(-4)->getValue(), 0.25f);
}

TEST_F(QelVst3ProcessorTest, ChangesWithoutBusesApplyAndAMissingQueueStopsTheBlock) {
    processor->rampBlocks = 0;
    TinyBlock noBuses(8);
    // No input bus at all, only parameter changes.
    noBuses.data().numInputs = 0;
    noBuses.data().inputs = nullptr;
    noBuses.inputChanges().addChange(LeftGainId, 0, 0.5);
    // The change still applies, even though the block has no input bus.
    EXPECT_EQ(processor->process(noBuses.data()), kResultOk);
    EXPECT_FLOAT_EQ(processor->byId().at(LeftGainId)->getValue(), 0.5f);
    // A block without buses does not reach the output hook.
    EXPECT_EQ(processor->outputHookCalls, 0);

    // A host whose list claims more queues than it gives.
    class Liar : public ParameterChanges {
    public:
        // Claims one queue more than it holds, so the last index names no queue.
        int32 getParameterCount() override { return ParameterChanges::getParameterCount() + 1; }
    };
    TinyBlock b(8);
    Liar liar;
    liar.addChange(RightGainId, 0, 0.75);
    b.data().inputParameterChanges = &liar;
    // The missing queue fails the block with kResultFalse.
    EXPECT_EQ(processor->process(b.data()), kResultFalse);
    EXPECT_FLOAT_EQ(processor->byId().at(RightGainId)->getValue(), 0.75f) << "queues before the gap apply";
    EXPECT_EQ(b.outData[0][0], 99.0f) << "no audio written";
}

TEST_F(QelVst3ProcessorTest, BypassCopiesTheInputWhateverTheChannelLayout) {
    TinyBlock b(16);
    b.inputChanges().addChange(LeftGainId, 0, 0.1);
    // 0.51 is above the threshold, so bypass turns on in this block. LeftGain's change is taken,
    // but the output is the plain input.
    b.inputChanges().addChange(BypassId, 0, 0.51);
    ASSERT_EQ(processor->process(b.data()), kResultOk);
    EXPECT_TRUE(processor->isBypassed());
    EXPECT_EQ(samples(b.outData), samples(b.inData));
    EXPECT_EQ(processor->outputHookCalls, 0) << "a bypassed block reports nothing";

    // A mono input goes to both output channels rather than leaving the
    // host's buffers as they were.
    TinyBlock monoIn(16, 1, 2);
    // Bypass carries over from the previous block; no change is sent.
    EXPECT_EQ(processor->process(monoIn.data()), kResultOk);
    for (const auto& channel : monoIn.outData)
        EXPECT_EQ(std::vector<float>(channel.begin(), channel.end()),
                  std::vector<float>(monoIn.inData[0].begin(), monoIn.inData[0].end()));
    TinyBlock monoOut(16, 2, 1);
    EXPECT_EQ(processor->process(monoOut.data()), kResultOk);
    EXPECT_EQ(samples(monoOut.outData)[0], samples(monoOut.inData)[0]);

    // In-place buffers and a missing right input channel, which reads as the left one.
    TinyBlock inPlace(16);
    const std::vector<std::vector<float>> original = samples(inPlace.inData);
    // The left output writes into the left input buffer. The missing right input reads as the left
    // one, which the right output must get unchanged although its buffer is shared.
    inPlace.outPointers[0] = inPlace.inPointers[0];
    inPlace.inPointers[1] = nullptr;
    EXPECT_EQ(processor->process(inPlace.data()), kResultOk);
    EXPECT_EQ(samples(inPlace.inData)[0], original[0]);
    EXPECT_EQ(samples(inPlace.outData)[1], original[0]);

    TinyBlock off(16);
    // Bypass turns on only strictly above 0.5.
    off.inputChanges().addChange(BypassId, 0, 0.5);
    ASSERT_EQ(processor->process(off.data()), kResultOk);
    EXPECT_FALSE(processor->isBypassed()) << "exactly 0.5 is off";
}

// A host aligns the plug-in's output by the latency it reports; bypassed
// audio must come out just as late, continuing the stream the engine blocks
// were fed, with separate or in-place buffers and with a mono input.
TEST_F(QelVst3ProcessorTest, BypassDelaysTheInputByTheReportedLatency) {
    const uint32 latency = 5;
    processor->latency = latency;
    // setup runs again so that the new latency of 5 is taken up.
    setup(64);
    ASSERT_EQ(setupResult, kResultOk);
    processor->rampBlocks = 0;

    struct Case {
        const char* label;
        int32 inChannels;
        bool inPlace;
    } cases[] = {{"separate", 2, false}, {"in place", 2, true}, {"mono input", 1, false}};
    std::vector<std::vector<float>> stream(2);  // every input sample the processor was given, per channel
    // Records what each output side was fed; a mono input counts for both sides, since the
    // processor feeds it to both.
    auto fed = [&](TinyBlock& b) {
        for (size_t c = 0; c < 2; ++c) {
            const auto& in = b.inData[std::min<size_t>(c, b.inData.size() - 1)];
            stream[c].insert(stream[c].end(), in.begin(), in.end());
        }
    };
    // Bypassed from the first block on: no crossfade from the engine's output.
    TinyBlock first(16);
    fed(first);
    // Bypass is on from the very first block, so every output is the delayed input with no
    // crossfade from the engine.
    first.inputChanges().addChange(BypassId, 0, 1.0);
    ASSERT_EQ(processor->process(first.data()), kResultOk);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // One block shorter than the latency (3 < 5) and one longer, so the delay must carry
        // samples across block boundaries.
        for (int32 n : {3, 16}) {
            TinyBlock b(n, c.inChannels, 2);
            for (int32 ch = 0; ch < c.inChannels; ++ch)
                for (int32 k = 0; k < n; ++k) b.inData[ch][k] = static_cast<float>(stream[0].size() + k) + ch * 0.5f;
            if (c.inPlace)
                for (int32 ch = 0; ch < 2; ++ch) b.outPointers[ch] = b.inPointers[ch];
            fed(b);
            b.inputChanges().addChange(BypassId, 0, 1.0);
            ASSERT_EQ(processor->process(b.data()), kResultOk);
            // In place, the input buffers are the outputs.
            const auto& out = c.inPlace ? b.inData : b.outData;
            for (size_t ch = 0; ch < 2; ++ch)
                for (int32 k = 0; k < n; ++k)
                    ASSERT_EQ(out[std::min<size_t>(ch, out.size() - 1)][k],
                              stream[ch][stream[ch].size() - static_cast<size_t>(n) + k - latency])
                        << "channel " << ch << " sample " << k;
        }
    }
}

// Values a host or a stream hands over outside 0..1 are held to the range;
// values that are not numbers leave the control where it was. Nothing out of
// range is ever written back.
TEST_F(QelVst3ProcessorTest, NormalisedValuesAreClampedAndNonFiniteOnesIgnored) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double value;
        float expected;
    } cases[] = {{1e30, 1.0f}, {5.0, 1.0f}, {-5.0, 0.0f}, {0.5, 0.5f}, {inf, 0.5f}, {-inf, 0.5f}, {nan, 0.5f}};
    // Cases run in order: every non-finite case expects 0.5 because the 0.5 case before it left
    // LeftGain there.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        TinyBlock b(8);
        b.inputChanges().addChange(LeftGainId, 0, c.value);
        // Bypass gets 0 for finite cases and NaN otherwise; the NaN must be ignored, leaving
        // bypass off.
        b.inputChanges().addChange(BypassId, 0, std::isfinite(c.value) ? 0.0 : nan);
        ASSERT_EQ(processor->process(b.data()), kResultOk);
        EXPECT_EQ(processor->byId().at(LeftGainId)->getValue(), c.expected);
        EXPECT_FALSE(processor->isBypassed());
        for (const auto& channel : b.outData)
            for (float v : channel) ASSERT_TRUE(std::isfinite(v));

        // The same value goes through setState, with RightGain reset to 0.5 first, so an ignored
        // value still reads 0.5.
        MemoryStream stream(stateEntries(1, {{RightGainId, static_cast<float>(c.value)}}));
        processor->byId().at(RightGainId)->setValue(0.5f);
        EXPECT_EQ(processor->setState(&stream), kResultOk);
        EXPECT_EQ(processor->byId().at(RightGainId)->getValue(), c.expected);
    }
    // A value set past the host (a description's default, say) is still written in range.
    processor->byId().at(-5)->setValue(7.0f);
    const std::vector<uint8> state = tinyState(processor);
    // Values sit at offsets 8, 16 and so on, each after the 4-byte count and its entry's 4-byte
    // id.
    for (size_t offset = 8; offset < state.size(); offset += 8) {
        const float v = floatAt(state, offset);
        EXPECT_TRUE(v >= 0.0f && v <= 1.0f) << "entry " << (offset - 8) / 8 << " holds " << v;
    }
}

// Four samples that are not numbers, fed to the filters, would make the
// output non-finite for thousands of samples while they flush: they enter the
// engine as 0, and the host's own input buffer is left as it was.
TEST_F(QelVst3ProcessorTest, NonFiniteInputSamplesEnterTheEngineAsZero) {
    processor->rampBlocks = 0;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Run with stereo and then mono input; with mono, the inf at sample 9 sits on the only channel
    // and reaches both outputs.
    for (int32 inChannels : {2, 1}) {
        SCOPED_TRACE(inChannels);
        TinyBlock b(16, inChannels, 2);
        b.inData[0][3] = nan;
        b.inData[0][4] = -inf;
        b.inData[inChannels - 1][9] = inf;
        const std::vector<std::vector<float>> given = samples(b.inData);
        ASSERT_EQ(processor->process(b.data()), kResultOk);
        for (int32 ch = 0; ch < 2; ++ch) {
            // For mono input, both outputs compare against the one input channel.
            const auto& in = given[static_cast<size_t>(std::min(ch, inChannels - 1))];
            for (int32 k = 0; k < 16; ++k)
                EXPECT_EQ(b.outData[ch][k], std::isfinite(in[k]) ? in[k] : 0.0f) << ch << "/" << k;
        }
        const std::vector<std::vector<float>> after = samples(b.inData);
        // memcmp compares bits, so the NaN sample must also be unchanged, which EXPECT_EQ on the
        // floats could never show.
        for (size_t ch = 0; ch < given.size(); ++ch)
            for (size_t k = 0; k < 16; ++k)
                EXPECT_EQ(std::memcmp(&after[ch][k], &given[ch][k], sizeof(float)), 0);
    }
}

// The fade runs over a fixed time from the first engine block, here three
// blocks of 512 samples at 48 kHz; the reference is a raised cosine from 0 to
// 1 over those samples, worked out here.
TEST_F(QelVst3ProcessorTest, StartUpFadeCountsOnlySamplesThatRunTheEngine) {
    const int32 n = 20;
    // Three ramp blocks give a 1536-sample fade.
    const long long length = 512LL * processor->rampBlocks;
    long long position = 0;
    // Leaving the bypass crossfades from the input for 10 ms (480 samples):
    // the fade's gain is checked again after that.
    long long unchecked = 0;
    // position counts only samples of blocks that ran through the engine, so the skipped blocks
    // below leave it unchanged.
    auto expectFaded = [&](TinyBlock& b) {
        for (int32 k = 0; k < n; ++k, ++position) {
            if (unchecked > 0) {
                --unchecked;
                continue;
            }
            // Raised cosine: at position 768, half of 1536, the gain is 0.5 - 0.5*cos(pi/2) = 0.5.
            const double gain = position >= length ? 1.0 : 0.5 - 0.5 * std::cos(M_PI * static_cast<double>(position) /
                                                                            static_cast<double>(length));
            ASSERT_EQ(b.outData[0][k], b.inData[0][k] * static_cast<float>(gain)) << position;
            ASSERT_EQ(b.outData[1][k], b.inData[1][k] * static_cast<float>(gain)) << position;
        }
    };

    TinyBlock first(n);
    ASSERT_EQ(processor->process(first.data()), kResultOk);
    expectFaded(first);
    EXPECT_EQ(first.outData[0][0], 0.0f) << "the fade starts from silence";

    // Neither a bypassed block, a block without buses nor a failing block counts.
    TinyBlock bypassed(n);
    bypassed.inputChanges().addChange(BypassId, 0, 1.0);
    processor->process(bypassed.data());
    TinyBlock unbypass(n);
    // No outputs: the change that ends the bypass is taken, but no engine samples run.
    unbypass.data().numOutputs = 0;
    unbypass.inputChanges().addChange(BypassId, 0, 0.0);
    processor->process(unbypass.data());
    TinyBlock failing(n);
    // The trap throws for this block, so its samples do not advance the fade.
    failing.inputChanges().addChange(FailId, 0, 1.0);
    ASSERT_EQ(processor->process(failing.data()), kResultOk);
    TinyBlock recover(n);
    // No input bus, while the trap is disarmed again.
    recover.data().numInputs = 0;
    recover.inputChanges().addChange(FailId, 0, 0.0);
    processor->process(recover.data());

    // Set after the uncounted blocks: checks resume only after the 480-sample crossfade out of
    // bypass, while position still advances over those samples.
    unchecked = 480;
    while (position < length) {
        TinyBlock b(n);
        ASSERT_EQ(processor->process(b.data()), kResultOk);
        expectFaded(b);
    }
    TinyBlock after(n);
    ASSERT_EQ(processor->process(after.data()), kResultOk);
    EXPECT_EQ(samples(after.outData), samples(after.inData)) << "the fade is over";
}

// Hosts reset a plug-in by deactivating and activating it; the output then
// fades in again from silence, and the bypass delay starts empty.
TEST_F(QelVst3ProcessorTest, ReactivationStartsTheFadeAndTheBypassDelayAfresh) {
    processor->latency = 4;
    // setup runs again so that latency 4 applies.
    setup(64);
    const int32 n = 32;
    const long long length = 512LL * processor->rampBlocks;
    // 49 blocks of 32 samples, 1568 in all, run past the 1536-sample fade.
    for (long long done = 0; done <= length; done += n) {
        TinyBlock b(n);
        ASSERT_EQ(processor->process(b.data()), kResultOk);
    }
    TinyBlock past(n);
    ASSERT_EQ(processor->process(past.data()), kResultOk);
    ASSERT_EQ(samples(past.outData), samples(past.inData));

    // A second activation while active is no reset: the host is playing.
    ASSERT_EQ(processor->setActive(true), kResultOk);
    TinyBlock still(n);
    ASSERT_EQ(processor->process(still.data()), kResultOk);
    EXPECT_EQ(samples(still.outData), samples(still.inData));

    ASSERT_EQ(processor->setActive(false), kResultOk);
    ASSERT_EQ(processor->setActive(true), kResultOk);
    TinyBlock again(n);
    ASSERT_EQ(processor->process(again.data()), kResultOk);
    // The fade restarted, so the first sample is silent again.
    EXPECT_EQ(again.outData[0][0], 0.0f);
    for (int32 k = 1; k < n; ++k) {
        // Gain at the restarted position k, using the same raised cosine over 1536 samples.
        const float gain = static_cast<float>(0.5 - 0.5 * std::cos(M_PI * k / static_cast<double>(length)));
        ASSERT_EQ(again.outData[0][k], again.inData[0][k] * gain) << k;
    }

    ASSERT_EQ(processor->setActive(false), kResultOk);
    ASSERT_EQ(processor->setActive(true), kResultOk);
    TinyBlock bypassed(n);
    bypassed.inputChanges().addChange(BypassId, 0, 1.0);
    ASSERT_EQ(processor->process(bypassed.data()), kResultOk);
    for (int32 k = 0; k < 4; ++k) EXPECT_EQ(bypassed.outData[0][k], 0.0f) << "nothing from before the reset";
    // Sample 4 is the block's first input, delayed by the latency of 4.
    EXPECT_EQ(bypassed.outData[0][4], bypassed.inData[0][0]);
}

TEST_F(QelVst3ProcessorTest, FailedEngineBlockZeroesTheOutputAndStillReports) {
    processor->rampBlocks = 0;
    TinyBlock good(16);
    ASSERT_EQ(processor->process(good.data()), kResultOk);
    // Index 2 reads the Trap graph's output, the third system output, which with unity gain
    // follows the left input.
    const float head = processor->getLastOutputHead(2);
    EXPECT_EQ(head, good.inData[0][0]) << "trap output follows the left input";

    // In-place: the output buffers hold the input until the engine writes.
    TinyBlock failing(16);
    // In place, the zeroes show in the input buffers, which otherwise still hold the input.
    for (size_t c = 0; c < 2; ++c) failing.outPointers[c] = failing.inPointers[c];
    failing.inputChanges().addChange(FailId, 0, 1.0);
    EXPECT_EQ(processor->process(failing.data()), kResultOk);
    for (int32 k = 0; k < 16; ++k) {
        EXPECT_EQ(failing.inData[0][k], 0.0f);
        EXPECT_EQ(failing.inData[1][k], 0.0f);
    }
    // The good block and the failed block both reached the output hook.
    EXPECT_EQ(processor->outputHookCalls, 2);
    EXPECT_EQ(processor->getLastOutputHead(2), head) << "meters keep the last good block";

    // An inactive engine refuses the block the same way.
    processor->setActive(false);
    TinyBlock inactive(16);
    // Disarms the trap, so that only the inactive state can refuse the block.
    inactive.inputChanges().addChange(FailId, 0, 0.0);
    EXPECT_EQ(processor->process(inactive.data()), kResultOk);
    for (const auto& channel : inactive.outData)
        for (float v : channel) EXPECT_EQ(v, 0.0f);
    // The refused block still reaches the output hook.
    EXPECT_EQ(processor->outputHookCalls, 3);
    processor->setActive(true);

    // Longer than the announced maximum: refused, not overrun.
    TinyBlock tooLong(65);
    EXPECT_EQ(processor->process(tooLong.data()), kResultOk);
    for (const auto& channel : tooLong.outData)
        for (float v : channel) EXPECT_EQ(v, 0.0f);
}

TEST_F(QelVst3ProcessorTest, MissingHostPointersNeverCrash) {
    processor->rampBlocks = 0;
    struct Case {
        const char* what;
        int32 inChannels, outChannels;
        bool nullInput0, nullInput1, nullOutput0, nullOutput1, nullInputList, nullOutputList;
    };
    const Case cases[] = {
        {"mono input feeds both sides", 1, 2, false, false, false, false, false, false},
        {"missing right input reads the left", 2, 2, false, true, false, false, false, false},
        {"missing left input reads silence", 2, 2, true, false, false, false, false, false},
        {"input bus with no channels", 0, 2, false, false, false, false, false, false},
        {"no input pointer list", 2, 2, false, false, false, false, true, false},
        {"missing left output skipped", 2, 2, false, false, true, false, false, false},
        {"missing right output skipped", 2, 2, false, false, false, true, false, false},
        {"no output pointer list", 2, 2, false, false, false, false, false, true},
        {"mono output", 2, 1, false, false, false, false, false, false},
        {"output bus with no channels", 2, 0, false, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        TinyBlock b(16, c.inChannels, c.outChannels);
        if (c.nullInput0) b.inPointers[0] = nullptr;
        if (c.nullInput1) b.inPointers[1] = nullptr;
        if (c.nullOutput0) b.outPointers[0] = nullptr;
        if (c.nullOutput1) b.outPointers[1] = nullptr;
        // Nulls the whole pointer list rather than a single channel.
        if (c.nullInputList) b.inputBus().channelBuffers32 = nullptr;
        if (c.nullOutputList) b.outputBus().channelBuffers32 = nullptr;
        ASSERT_EQ(processor->process(b.data()), kResultOk) << c.what;
        // Missing or empty input reads as silence, as does a missing left channel; a missing right
        // channel or a mono input reads the left.
        const bool noInput = c.inChannels == 0 || c.nullInputList;
        // Without an output list, nothing can be read back beyond process returning kResultOk.
        for (int32 k = 0; k < 16 && !c.nullOutputList; ++k) {
            const float left = noInput || c.nullInput0 ? 0.0f : b.inData[0][k];
            const float right = noInput ? 0.0f : (c.inChannels == 1 || c.nullInput1) ? left : b.inData[1][k];
            if (c.outChannels >= 1 && !c.nullOutput0) {
                EXPECT_EQ(b.outData[0][k], left) << c.what;
            }
            if (c.outChannels == 2 && !c.nullOutput1) {
                EXPECT_EQ(b.outData[1][k], right) << c.what;
            }
        }
    }
}

TEST_F(QelVst3ProcessorTest, MonoFlagSendsTheLeftOutputToBothChannels) {
    processor->rampBlocks = 0;
    processor->setMono(true);
    TinyBlock b(16);
    ASSERT_EQ(processor->process(b.data()), kResultOk);
    EXPECT_EQ(samples(b.outData)[0], samples(b.inData)[0]);
    EXPECT_EQ(samples(b.outData)[1], samples(b.inData)[0]);
}

TEST_F(QelVst3ProcessorTest, ZeroSampleBlockTouchesNoSample) {
    // A zero-sample block is accepted.
    TinyBlock b(0);
    EXPECT_EQ(processor->process(b.data()), kResultOk);
    TinyBlock negative(4);
    negative.data().numSamples = -4;
    // A negative sample count is an invalid argument, and no output sample is written.
    EXPECT_EQ(processor->process(negative.data()), kInvalidArgument);
    for (const auto& channel : negative.outData)
        for (float v : channel) EXPECT_EQ(v, 99.0f);
}

TEST_F(QelVst3ProcessorTest, FailingHooksNeverReachTheHost) {
    processor->rampBlocks = 0;
    processor->throwOnParameter = true;
    TinyBlock b(8);
    b.inputChanges().addChange(LeftGainId, 0, 0.5);
    EXPECT_EQ(processor->process(b.data()), kResultOk);
    EXPECT_EQ(samples(b.outData), samples(b.inData)) << "the failing change is dropped, the block runs";

    MemoryStream stream(stateEntries(1, {{LeftGainId, 0.5f}}));
    // The same hook failure through setState is reported as kResultFalse.
    EXPECT_EQ(processor->setState(&stream), kResultFalse);
}

// Nothing on the audio path allocates, throws or waits: parameter changes,
// engine blocks with the start-up fade, bypassed blocks, failed blocks.
// The failed block's one throw (and the heap block the runtime takes for the
// exception object) is the trap's own; the processor adds nothing to it.
TEST_F(QelVst3ProcessorTest, BlocksAllocateNothing) {
    // Blocks are built before any guard starts, so their own allocations are not counted.
    std::vector<std::unique_ptr<TinyBlock>> blocks;
    for (int k = 0; k < 8; ++k) blocks.push_back(std::make_unique<TinyBlock>(32));
    blocks[0]->inputChanges().addChange(LeftGainId, 0, 0.5);
    blocks[0]->inputChanges().addChange(LeftGainId, 9, 0.25);
    blocks[2]->inputChanges().addChange(BypassId, 0, 1.0);
    blocks[3]->inputChanges().addChange(BypassId, 0, 0.0);
    blocks[4]->inputChanges().addChange(FailId, 0, 1.0);
    blocks[5]->inputChanges().addChange(FailId, 0, 0.0);
    // Block 6 lacks its right input pointer, and block 7 has no input bus.
    blocks[6]->inPointers[1] = nullptr;
    blocks[7]->data().numInputs = 0;
    for (size_t k = 0; k < blocks.size(); ++k) {
        // A fresh guard for each block, stopped right after process, so only the processor's own
        // work is measured.
        RealTimeGuard guard;
        processor->process(blocks[k]->data());
        guard.stop();
        // Block 4 arms the trap: one throw, one allocation and one deallocation, and no lock
        // waits.
        if (k == 4) {
            EXPECT_EQ(guard.throws(), 1);
            EXPECT_EQ(guard.allocations(), 1);
            EXPECT_EQ(guard.deallocations(), 1);
            EXPECT_EQ(guard.lockWaits(), 0);
        } else {
            EXPECT_TRUE(realTimeVerdict(guard)) << "block " << k;
        }
    }
}

// --- State ---------------------------------------------------------------------------------

TEST_F(QelVst3ProcessorTest, StateHasTheDocumentedByteLayout) {
    const std::vector<uint8> bytes = tinyState(processor);
    // Six entries of 8 bytes after the 4-byte count: five controls plus the bypass.
    ASSERT_EQ(bytes.size(), 4u + 8u * 6u);
    EXPECT_EQ(wordAt(bytes, 0), 6);
    // Controls in description order, negative ids included, with the bypass last.
    const int32 ids[] = {0, 1, -4, -5, 2, BypassId};
    const float values[] = {1.0f, 1.0f, 0.25f, 0.75f, 0.0f, 0.0f};
    for (size_t k = 0; k < 6; ++k) {
        EXPECT_EQ(wordAt(bytes, 4 + 8 * k), ids[k]);
        EXPECT_EQ(floatAt(bytes, 8 + 8 * k), values[k]);
    }
    // Bytes of the first entry after the count, spelled out: id 0, then 1.0f.
    const std::vector<uint8> head(bytes.begin(), bytes.begin() + 12);
    EXPECT_EQ(head, (std::vector<uint8>{6, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x80, 0x3F}));
}

TEST_F(QelVst3ProcessorTest, StateRoundTripRestoresEveryValueAndTheBypass) {
    TinyBlock b(8);
    b.inputChanges().addChange(LeftGainId, 0, 0.125);
    b.inputChanges().addChange(RightGainId, 0, 0.375);
    b.inputChanges().addChange(BypassId, 0, 1.0);
    processor->process(b.data());
    // Anonymous is set directly, with no UI control, and must still be saved.
    processor->byId().at(-5)->setValue(0.625f);
    const std::vector<uint8> saved = tinyState(processor);

    // A second processor with its own host, initialized but neither set up nor activated, takes
    // the state.
    auto* other = new TinyProcessor;
    TinyHost otherHost;
    ASSERT_EQ(other->initialize(&otherHost), kResultOk);
    MemoryStream stream(saved);
    EXPECT_EQ(other->setState(&stream), kResultOk);
    EXPECT_TRUE(other->isBypassed());
    // Saving again gives back the same bytes.
    EXPECT_EQ(tinyState(other), saved);
    other->terminate();
    other->release();
}

TEST_F(QelVst3ProcessorTest, BrokenStreamsChangeOnlyWhatCameBeforeTheBreak) {
    struct Case {
        const char* what;
        std::vector<uint8> bytes;
        tresult result;
        float leftGain;
        bool bypass;
    };
    // Entries apply one by one as they are read: with count 1000000, both listed entries apply
    // before the stream runs out, while a zero or negative count applies nothing and succeeds.
    const Case cases[] = {
        {"empty stream", {}, kResultFalse, 1.0f, false},
        {"half a count", {1, 0}, kResultFalse, 1.0f, false},
        {"negative count", stateEntries(-1, {{LeftGainId, 0.5f}}), kResultOk, 1.0f, false},
        {"zero count", stateEntries(0, {{LeftGainId, 0.5f}}), kResultOk, 1.0f, false},
        {"cut inside the second entry", stateEntries(2, {{LeftGainId, 0.5f}, {BypassId, 1.0f}}, 2), kResultFalse, 0.5f,
         false},
        {"count larger than the stream", stateEntries(1000000, {{BypassId, 1.0f}, {LeftGainId, 0.5f}}), kResultFalse,
         0.5f, true},
        {"unknown ids passed over", stateEntries(2, {{77, 0.5f}, {LeftGainId, 0.5f}}), kResultOk, 0.5f, false},
        {"bypass exactly 0.5 is off", stateEntries(1, {{BypassId, 0.5f}}), kResultOk, 1.0f, false},
        {"values that are not finite passed over",
         stateEntries(3, {{LeftGainId, std::nanf("")}, {LeftGainId, INFINITY}, {BypassId, -INFINITY}}), kResultOk, 1.0f,
         false},
        {"bytes after the last entry unread", [&] {
             auto bytes = stateEntries(1, {{LeftGainId, 0.5f}});
             bytes.insert(bytes.end(), {1, 2, 3});
             return bytes;
         }(), kResultOk, 0.5f, false},
    };
    // Each case starts from LeftGain 1 and bypass off, reset through a one-sample block.
    for (const Case& c : cases) {
        processor->byId().at(LeftGainId)->setValue(1.0f);
        TinyBlock reset(1);
        reset.inputChanges().addChange(BypassId, 0, 0.0);
        processor->process(reset.data());
        MemoryStream stream(c.bytes);
        EXPECT_EQ(processor->setState(&stream), c.result) << c.what;
        EXPECT_EQ(processor->byId().at(LeftGainId)->getValue(), c.leftGain) << c.what;
        EXPECT_EQ(processor->isBypassed(), c.bypass) << c.what;
    }
    // Null streams are an invalid argument both ways.
    EXPECT_EQ(processor->setState(nullptr), kInvalidArgument);
    EXPECT_EQ(processor->getState(nullptr), kInvalidArgument);
}

TEST_F(QelVst3ProcessorTest, GetStateStopsAtTheFirstRefusedWrite) {
    class FullStream : public MemoryStream {
    public:
        tresult write(void* buffer, int32 n, int32* written) override {
            // Accepts writes only while the stream stays within 12 bytes, enough for the count and
            // the first entry.
            if (getSize() + n > 12) return kResultFalse;
            return MemoryStream::write(buffer, n, written);
        }
    };
    FullStream stream;
    EXPECT_EQ(processor->getState(&stream), kResultFalse);
    // Exactly the count and one entry were written, so nothing followed the first refused write.
    EXPECT_EQ(stream.getSize(), 12);
}

} // namespace
