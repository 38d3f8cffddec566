// A tiny VST3 module for testing quorvex-render's host without the product:
// a processor that passes its input through, scaled by its "Gain" parameter
// (default 1, so the output equals the input), reports the block's peak as
// the read-only "Level" parameter, fails every block while its "Bypass" is on
// (so a host's handling of a failing process can be tested), and a controller
// that follows the processor's state. Every host-facing call is written to a log that the test
// reads through the extra export FakePluginCallLog, so the test can check the
// order in which the host calls the module.
//
// Built in several variants (compile definitions):
//   FAKE_PLUGIN_NO_FACTORY      does not export GetPluginFactory
//   FAKE_PLUGIN_ENTRY_FAILS     ModuleEntry returns false
//   FAKE_PLUGIN_FIRST_START_FAILS  the first setProcessing(true) returns kResultFalse
//   FAKE_PLUGIN_LATENCY=N       delays its output by N samples (at most 64) and reports that latency
//   FAKE_PLUGIN_REPORTED_LATENCY=N  reports a latency of N samples without delaying
//   FAKE_PLUGIN_BLOCK_SLEEP_US=N    sleeps N microseconds in every block (a render long enough to interrupt)
//   FAKE_PLUGIN_ENTRY_KILLS     ModuleEntry kills the process (SIGKILL, which no handler sees)
//   FAKE_PLUGIN_RATES_ABOVE=A and FAKE_PLUGIN_RATES_UP_TO=B  setupProcessing refuses rates not in (A, B]
//   FAKE_PLUGIN_REFUSED_RATE=R  setupProcessing refuses the rate R alone
//   FAKE_PLUGIN_LEAKS           loses 4242 bytes when made active, and keeps 4243 bytes taken by ModuleEntry
//                               past ModuleExit (lost once the module is unloaded)
//   FAKE_PLUGIN_LINKS_A_LIBRARY links FakeSystemLibrary, which allocates when loaded and never frees

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <string>
#include <utility>

#include "platform/vst3/AudioEffect.h"
#include "platform/vst3/EditController.h"
#include "platform/vst3/IBStreamer.h"
#include "platform/vst3/PluginFactory.h"
#include "platform/vst3/SpeakerArrangement.h"

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

std::string callLog;

#ifdef FAKE_PLUGIN_LEAKS
// Volatile, so that no compiler leaves out an allocation nothing reads.
char* volatile lostWhenActive = nullptr;
char* volatile keptPastExit = nullptr;
#endif

void logCall(const std::string& line) { callLog += line + "\n"; }

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof(text), "%g", value);
    return text;
}

constexpr FUID processorClassId{0x51A7E001, 0x0000FA4E, 0x00000001, 0x00000001};
constexpr FUID controllerClassId{0x51A7E001, 0x0000FA4E, 0x00000002, 0x00000002};

constexpr ParamID gainId = 0;
constexpr ParamID levelId = 1;
constexpr ParamID bypassId = 2;

void addParameters(ParameterContainer& parameters) {
    parameters.addParameter(u"Gain", nullptr, 0, 1.0, ParameterInfo::kCanAutomate, gainId);
    parameters.addParameter(u"Level", nullptr, 0, 0.0, ParameterInfo::kIsReadOnly, levelId);
    parameters.addParameter(u"Bypass", nullptr, 1, 0.0, ParameterInfo::kCanAutomate | ParameterInfo::kIsBypass,
                            bypassId);
}

class FakeProcessor : public AudioEffect {
public:
    FakeProcessor() {
        setControllerClass(controllerClassId);
        logCall("processor.created");
    }

    tresult initialize(FUnknown* context) override {
        logCall("processor.initialize");
        const tresult result = AudioEffect::initialize(context);
        if (result != kResultOk) return result;
        addAudioInput(u"Stereo In", SpeakerArr::kStereo);
        addAudioOutput(u"Stereo Out", SpeakerArr::kStereo);
        return kResultOk;
    }
    tresult terminate() override {
        logCall("processor.terminate");
        return AudioEffect::terminate();
    }
    tresult connect(IConnectionPoint* other) override {
        logCall("processor.connect");
        return AudioEffect::connect(other);
    }
    tresult disconnect(IConnectionPoint* other) override {
        logCall("processor.disconnect");
        return AudioEffect::disconnect(other);
    }
    tresult setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                               int32 numOuts) override {
        logCall("processor.setBusArrangements " + number(numIns) + " " + number(numOuts));
        return AudioEffect::setBusArrangements(inputs, numIns, outputs, numOuts);
    }
    tresult activateBus(MediaType type, BusDirection dir, int32 index, TBool state) override {
        logCall("processor.activateBus " + number(type) + " " + number(dir) + " " + number(index) + " " +
                number(state));
        return AudioEffect::activateBus(type, dir, index, state);
    }
    tresult setupProcessing(ProcessSetup& setup) override {
        logCall("processor.setupProcessing mode=" + number(setup.processMode) + " size=" +
                number(setup.symbolicSampleSize) + " max=" + number(setup.maxSamplesPerBlock) + " rate=" +
                number(setup.sampleRate));
#ifdef FAKE_PLUGIN_RATES_ABOVE
        if (!(setup.sampleRate > FAKE_PLUGIN_RATES_ABOVE && setup.sampleRate <= FAKE_PLUGIN_RATES_UP_TO))
            return kInvalidArgument;
#endif
#ifdef FAKE_PLUGIN_REFUSED_RATE
        if (setup.sampleRate == FAKE_PLUGIN_REFUSED_RATE) return kInvalidArgument;
#endif
        return AudioEffect::setupProcessing(setup);
    }
    tresult setActive(TBool state) override {
        logCall("processor.setActive " + number(state));
#ifdef FAKE_PLUGIN_LEAKS
        if (state) {
            lostWhenActive = new char[4242];
            lostWhenActive = nullptr;
        }
#endif
        for (auto& line : delayLines) std::fill(std::begin(line), std::end(line), 0.0f);
        return AudioEffect::setActive(state);
    }
#ifdef FAKE_PLUGIN_REPORTED_LATENCY
    uint32 getLatencySamples() override { return FAKE_PLUGIN_REPORTED_LATENCY; }
#else
    uint32 getLatencySamples() override { return latency; }
#endif
    tresult setProcessing(TBool state) override {
        logCall("processor.setProcessing " + number(state));
        blocks = 0;
#ifdef FAKE_PLUGIN_FIRST_START_FAILS
        // Refuses the first start only, so a host can be seen recovering.
        if (state && !startRefused) {
            startRefused = true;
            return kResultFalse;
        }
#endif
        return AudioEffect::setProcessing(state);
    }
    tresult getState(IBStream* state) override {
        logCall("processor.getState");
        IBStreamer streamer(state);
        return streamer.writeFloat(gain) ? kResultOk : kResultFalse;
    }
    tresult setState(IBStream* state) override {
        IBStreamer streamer(state);
        return streamer.readFloat(gain) ? kResultOk : kResultFalse;
    }

    tresult process(ProcessData& data) override {
#ifdef FAKE_PLUGIN_BLOCK_SLEEP_US
        ::usleep(FAKE_PLUGIN_BLOCK_SLEEP_US);
#endif
        if (IParameterChanges* changes = data.inputParameterChanges) {
            for (int32 i = 0; i < changes->getParameterCount(); ++i) {
                IParamValueQueue* queue = changes->getParameterData(i);
                for (int32 p = 0; queue != nullptr && p < queue->getPointCount(); ++p) {
                    int32 offset = 0;
                    ParamValue value = 0.0;
                    queue->getPoint(p, offset, value);
                    logCall("process.change block=" + number(blocks) + " id=" + number(queue->getParameterId()) +
                            " offset=" + number(offset) + " value=" + number(value));
                    if (queue->getParameterId() == gainId) gain = static_cast<float>(value);
                    if (queue->getParameterId() == bypassId) failing = value > 0.5;
                }
            }
        }
        ++blocks;
        if (failing) return kResultFalse;
        if (data.numInputs < 1 || data.numOutputs < 1) return kResultOk;
        const AudioBusBuffers& in = data.inputs[0];
        AudioBusBuffers& out = data.outputs[0];
        if (in.numChannels != out.numChannels) return kResultFalse;
        float peak = 0.0f;
        for (int32 c = 0; c < out.numChannels; ++c) {
            for (int32 i = 0; i < data.numSamples; ++i) {
                float sample = in.channelBuffers32[c][i];
                if constexpr (latency > 0) {
                    // A ring of `latency` samples: out comes what went in that many samples ago.
                    if (c < 2) std::swap(delayLines[c][(delayed[c] + static_cast<uint32>(i)) % latency], sample);
                }
                out.channelBuffers32[c][i] = sample * gain;
                peak = std::max(peak, std::fabs(out.channelBuffers32[c][i]));
            }
        }
        if constexpr (latency > 0)
            for (uint32& position : delayed) position = (position + static_cast<uint32>(data.numSamples)) % latency;
        if (data.outputParameterChanges != nullptr) {
            int32 index = 0;
            if (IParamValueQueue* queue = data.outputParameterChanges->addParameterData(levelId, index))
                queue->addPoint(0, std::min(1.0f, peak), index);
        }
        return kResultOk;
    }

protected:
    ~FakeProcessor() override { logCall("processor.destroyed"); }

private:
    float gain = 1.0f;
    bool failing = false;
    int blocks = 0;
    bool startRefused = false;
#ifdef FAKE_PLUGIN_LATENCY
    static constexpr uint32 latency = FAKE_PLUGIN_LATENCY;
#else
    static constexpr uint32 latency = 0;
#endif
    static_assert(latency <= 64);
    float delayLines[2][64] = {};
    uint32 delayed[2] = {0, 0};
};

class FakeController : public EditController {
public:
    FakeController() { logCall("controller.created"); }

    tresult initialize(FUnknown* context) override {
        logCall("controller.initialize");
        const tresult result = EditController::initialize(context);
        if (result != kResultOk) return result;
        addParameters(parameters);
        return kResultOk;
    }
    tresult terminate() override {
        logCall("controller.terminate");
        return EditController::terminate();
    }
    tresult connect(IConnectionPoint* other) override {
        logCall("controller.connect");
        return EditController::connect(other);
    }
    tresult disconnect(IConnectionPoint* other) override {
        logCall("controller.disconnect");
        return EditController::disconnect(other);
    }
    tresult setComponentHandler(IComponentHandler* handler) override {
        logCall(std::string("controller.setComponentHandler ") + (handler != nullptr ? "set" : "null"));
        return EditController::setComponentHandler(handler);
    }
    tresult setComponentState(IBStream* state) override {
        IBStreamer streamer(state);
        float gain = 0.0f;
        if (!streamer.readFloat(gain)) return kResultFalse;
        logCall("controller.setComponentState gain=" + number(gain));
        setParamNormalized(gainId, gain);
        return kResultOk;
    }
    tresult setParamNormalized(ParamID id, ParamValue value) override {
        // The level arrives after every block: leave it out of the log.
        if (id != levelId) logCall("controller.setParamNormalized id=" + number(id) + " value=" + number(value));
        return EditController::setParamNormalized(id, value);
    }

protected:
    ~FakeController() override { logCall("controller.destroyed"); }
};

FUnknown* createProcessor(void*) {
    logCall("factory.createInstance processor");
    return static_cast<IAudioProcessor*>(new FakeProcessor);
}

FUnknown* createController(void*) {
    logCall("factory.createInstance controller");
    return static_cast<IEditController*>(new FakeController);
}

class FakeFactory : public PluginFactory {
public:
    using PluginFactory::PluginFactory;

protected:
    ~FakeFactory() override { logCall("factory.destroyed"); }
};

PluginFactory* factory = nullptr;

} // namespace

#ifdef FAKE_PLUGIN_LINKS_A_LIBRARY
extern "C" bool FakeSystemLibraryStarted();
#endif

FAKE_EXPORT bool ModuleEntry(void*) {
    logCall("ModuleEntry");
#ifdef FAKE_PLUGIN_LEAKS
    keptPastExit = new char[4243];
#endif
#ifdef FAKE_PLUGIN_LINKS_A_LIBRARY
    if (!FakeSystemLibraryStarted()) return false;
#endif
#ifdef FAKE_PLUGIN_ENTRY_KILLS
    ::kill(::getpid(), SIGKILL);
#endif
#ifdef FAKE_PLUGIN_ENTRY_FAILS
    return false;
#else
    return true;
#endif
}

FAKE_EXPORT bool ModuleExit() {
    logCall("ModuleExit");
    return true;
}

#ifdef FAKE_PLUGIN_NO_FACTORY
// Built under another name, not exported: the module lacks the entry point hosts look for.
extern "C" IPluginFactory* MisnamedPluginFactory() {
#else
FAKE_EXPORT IPluginFactory* GetPluginFactory() {
#endif
    if (factory != nullptr) {
        factory->addRef();
        return factory;
    }
    // The module keeps no reference of its own: the host's release ends the factory.
    auto* made = new FakeFactory(PluginFactory::makeFactoryInfo("Fake", "", ""));
    made->clearOnDestroy(&factory);
    // The controller is listed first: a host must pick the processor by its category.
    made->registerClass(PluginFactory::makeClassInfo2(controllerClassId, PClassInfo::kManyInstances,
                                                      kVstComponentControllerClass, "FakeController", 0, "", "",
                                                      "1.0.0", "VST 3.6.0"),
                        &createController);
    made->registerClass(PluginFactory::makeClassInfo2(processorClassId, PClassInfo::kManyInstances,
                                                      kVstAudioEffectClass, "Fake", kDistributable, "Fx", "", "1.0.0",
                                                      "VST 3.6.0"),
                        &createProcessor);
    factory = made;
    return factory;
}

FAKE_EXPORT const char* FakePluginCallLog() { return callLog.c_str(); }

FAKE_EXPORT void FakePluginClearLog() { callLog.clear(); }
