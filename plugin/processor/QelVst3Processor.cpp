#include "plugin/processor/QelVst3Processor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <sstream>

#include "engine/core/ComponentFactory.h"
#include "engine/core/Control.h"
#include "engine/core/DSPElementFactory.h"
#include "engine/core/Driver.h"
#include "engine/core/Logger.h"
#include "engine/core/PluginComponentFactory.h"
#include "engine/core/PluginDSPElementFactory.h"
#include "engine/core/QELException.h"
#include "engine/core/UIControl.h"
#include "engine/core/UIPanel.h"
#include "plugin/processor/QelFlushToZeroGuard.h"
#include "platform/vst3/IBStream.h"
#include "platform/vst3/IBStreamer.h"
#include "platform/vst3/IParameterChanges.h"
#include "platform/vst3/SpeakerArrangement.h"

#ifndef QEL_DEV_SYSTEM_DESCRIPTION
#define QEL_DEV_SYSTEM_DESCRIPTION "system.xml"
#endif
#ifndef QEL_DEV_UI_DESCRIPTION
#define QEL_DEV_UI_DESCRIPTION "system-ui.xml"
#endif

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

std::shared_ptr<std::vector<char>> readWholeFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw qel::QELException("Cannot find file with name: " + path);
    return std::make_shared<std::vector<char>>(std::istreambuf_iterator<char>(file),
                                               std::istreambuf_iterator<char>());
}

// The host's channel pointer, or null when the bus, its list or the channel is missing.
Sample32* channelOf(const AudioBusBuffers& bus, int32 channel) {
    if (channel < 0 || channel >= bus.numChannels || bus.channelBuffers32 == nullptr) return nullptr;
    return bus.channelBuffers32[channel];
}

bool hasBuses(const ProcessData& data) {
    return data.numInputs > 0 && data.inputs != nullptr && data.numOutputs > 0 && data.outputs != nullptr;
}

// Whether this thread is inside process. Initial-exec: a thread's first look
// at a dynamic-model variable of a loaded module may allocate its storage.
[[gnu::tls_model("initial-exec")]] thread_local bool insideProcess = false;

// Marks the calling thread as the audio thread for one process call.
class ProcessScope {
public:
    ProcessScope() : outer(insideProcess) { insideProcess = true; }
    ~ProcessScope() { insideProcess = outer; }
    ProcessScope(const ProcessScope&) = delete;
    ProcessScope& operator=(const ProcessScope&) = delete;

private:
    bool outer;
};

} // namespace

QelVst3Processor::QelVst3Processor(const FUID& controllerClassId)
    : inputs(std::make_shared<InputList>(2, nullptr)) {
    setControllerClass(controllerClassId);
}

QelVst3Processor::~QelVst3Processor() { releaseLogger(); }

void QelVst3Processor::installLogger(qel::Logger* logger) {
    // setInstance takes nothing when it refuses: the logger is ours to delete then.
    std::unique_ptr<qel::Logger> refused(logger);
    loggerInstallation = qel::Logger::setInstance(logger);
    static_cast<void>(refused.release());
}

void QelVst3Processor::releaseLogger() {
    // Only the logger this processor installed: another instance, or the
    // program that embeds the engine, may be using one it installed itself.
    qel::Logger::release(loggerInstallation);
    loggerInstallation = 0;
}

// --- Component calls -------------------------------------------------------------------

tresult QelVst3Processor::receiveText(const char8*) { return kResultOk; }

tresult QelVst3Processor::initialize(FUnknown* context) {
    // The warm-up must run in the mode the audio blocks run in.
    QelFlushToZeroGuard floatingPointMode;
    const tresult kept = AudioEffect::initialize(context);
    if (kept != kResultOk) return kept;
    engineError.clear();
    try {
        buildEngine();
        return kResultOk;
    } catch (const qel::QELException& e) {
        engineError = e.getMessage();
    } catch (const std::exception& e) {
        engineError = e.what();
    } catch (...) {
        engineError = "unknown failure";
    }
    releaseLogger();
    return kResultFalse;
}

void QelVst3Processor::buildEngine() {
    driver.reset();
    createBuses();
    initHook();

    driver = qel::Driver::create();
    auto elementFactory = std::make_shared<qel::DSPElementFactory>();
    if (auto extension = createElementFactory()) elementFactory->addFactory(extension);
    driver->setDSPElementFactory(elementFactory);
    auto componentFactory = std::make_shared<qel::ComponentFactory>();
    if (auto extension = createComponentFactory()) componentFactory->addFactory(extension);
    driver->setComponentFactory(componentFactory);

    const std::shared_ptr<Bytes> system = getSystemDescription();
    if (!system) throw qel::QELException("QelVst3Processor: no system description");
    std::istringstream systemStream(std::string(system->begin(), system->end()));
    driver->init(systemStream);

    const std::shared_ptr<Bytes> ui = getUIDescription();
    if (!ui) throw qel::QELException("QelVst3Processor: no UI description");
    layout = ParameterLayout::read(*ui);
    panels = layout->getPanels();

    uiControlsByName.clear();
    uiControlsById.clear();
    for (const ParameterLayout::Parameter& parameter : layout->getParameters()) {
        if (!parameter.control) continue;
        uiControlsByName[parameter.title] = parameter.control;
        uiControlsById[parameter.id] = parameter.control;
    }
    bypassId = layout->getBypassId();

    controls = driver->getControls();
    if (controls) {
        for (const auto& control : *controls) {
            control->setId(-control->getId() - 2);
            const std::string& displayName = control->getDisplayName();
            if (!displayName.empty()) {
                controlsByName[displayName] = control;
                const auto match = uiControlsByName.find(displayName);
                if (match != uiControlsByName.end()) control->setId(match->second->id);
            }
            controlsById[control->getId()] = control;
        }
    }

    initControls();
    configureGraph();
    warmUp();
    prepareBuffers();
}

void QelVst3Processor::prepareBuffers() {
    const int64_t blockSize = driver ? driver->getMaxBlockSize() : -1;
    const size_t samples = blockSize > 0 ? static_cast<size_t>(blockSize) : 0;
    silence.assign(samples, 0.0f);
    cleanedLeft.assign(samples, 0.0f);
    cleanedRight.assign(samples, 0.0f);
    bypassDelay.prepare(getLatencySamples());
    const auto& outputs = driver ? driver->getOutputs() : nullptr;
    outputHeads.assign(outputs ? outputs->size() : 0, 0.0f);
}

tresult QelVst3Processor::terminate() { return AudioEffect::terminate(); }

tresult QelVst3Processor::notify(IMessage* message) {
    if (message == nullptr) return kInvalidArgument;
    return AudioEffect::notify(message);
}

tresult QelVst3Processor::setActive(TBool state) {
    try {
        if (driver) driver->setSuspend(state == 0);
    } catch (...) {
        return kInternalError;
    }
    return kResultOk;
}

tresult QelVst3Processor::setupProcessing(ProcessSetup& setup) {
    if (setup.symbolicSampleSize != kSample32) return kResultFalse;
    if (driver) {
        try {
            driver->setMaxBlockSize(setup.maxSamplesPerBlock);
            driver->setSamplingRate(static_cast<float>(setup.sampleRate));
            prepareBuffers();
        } catch (...) {
            return kInvalidArgument;
        }
    }
    if (canProcessSampleSize(setup.symbolicSampleSize) != kResultOk) return kResultFalse;
    processSetup = setup;
    return kResultOk;
}

tresult QelVst3Processor::canProcessSampleSize(int32 symbolicSampleSize) {
    return symbolicSampleSize == kSample32 ? kResultTrue : kResultFalse;
}

uint32 QelVst3Processor::getLatencySamples() { return 0; }

tresult QelVst3Processor::setBusArrangements(SpeakerArrangement* inputArrangements, int32 numIns,
                                             SpeakerArrangement* outputArrangements, int32 numOuts) {
    if (numIns != 1 || numOuts != 1) return kResultFalse;
    if (inputArrangements == nullptr || outputArrangements == nullptr) return kInvalidArgument;
    AudioBus* currentInput = getAudioInput(0);
    if (currentInput == nullptr) return kResultFalse;
    try {
        const bool twoAndTwo = SpeakerArr::getChannelCount(inputArrangements[0]) == 2 &&
                               SpeakerArr::getChannelCount(outputArrangements[0]) == 2;
        if (!twoAndTwo && currentInput->getArrangement() == SpeakerArr::kStereo) return kResultFalse;
        const SpeakerArrangement in = twoAndTwo ? inputArrangements[0] : SpeakerArr::kStereo;
        const SpeakerArrangement out = twoAndTwo ? outputArrangements[0] : SpeakerArr::kStereo;
        removeAudioBusses();
        addAudioInput(u"Stereo In", in)->setActive(true);
        addAudioOutput(u"Stereo Out", out)->setActive(true);
        return twoAndTwo ? kResultOk : kResultFalse;
    } catch (...) {
        return kInternalError;
    }
}

// --- State -------------------------------------------------------------------------------

tresult QelVst3Processor::getState(IBStream* state) {
    if (state == nullptr) return kInvalidArgument;
    IBStreamer streamer(state);
    const int32 count = static_cast<int32>(controls ? controls->size() : 0) + 1;
    if (!streamer.writeInt32(count)) return kResultFalse;
    if (controls) {
        for (const auto& control : *controls) {
            // A value that never came through the host (a description's
            // default) is held to the range all the same.
            float value = 0.0f;
            normalizedValue(control->getValue(), value);
            if (!streamer.writeInt32(control->getId()) || !streamer.writeFloat(value)) return kResultFalse;
        }
    }
    if (!streamer.writeInt32(bypassId) || !streamer.writeFloat(bypass.load() ? 1.0f : 0.0f)) return kResultFalse;
    return kResultOk;
}

tresult QelVst3Processor::setState(IBStream* state) {
    if (state == nullptr) return kInvalidArgument;
    IBStreamer streamer(state);
    int32 count = 0;
    if (!streamer.readInt32(count)) return kResultFalse;
    if (count <= 0) return kResultOk;
    bool complete = true;
    bool applied = true;
    for (int32 k = 0; k < count; ++k) {
        int32 id = 0;
        float value = 0.0f;
        if (!streamer.readInt32(id) || !streamer.readFloat(value)) {
            complete = false;
            break;
        }
        // No control has a position that is not a number: NaN compares false
        // against every threshold and would pass for a real setting (a mode
        // switch at NaN reads as linked and mono).
        if (!normalizedValue(value, value)) continue;
        if (bypassId >= 0 && id == bypassId) {
            bypass.store(value > 0.5f);
            continue;
        }
        try {
            restoreParameter(id, value);
        } catch (...) {
            applied = false;
        }
    }
    try {
        stateRestored();
    } catch (...) {
        applied = false;
    }
    return complete && applied ? kResultOk : kResultFalse;
}

void QelVst3Processor::restoreParameter(int32 id, float value) { setParameter(id, value); }

void QelVst3Processor::stateRestored() {}

// --- Processing ----------------------------------------------------------------------------

tresult QelVst3Processor::process(ProcessData& data) {
    const ProcessScope scope;
    try {
        bool proceed = true;
        try {
            proceed = processParameterChanges(data);
        } catch (...) {
            // The changes applied before the failure stay; the block goes on.
        }
        if (!proceed) return kResultFalse;

        QelFlushToZeroGuard floatingPointMode;
        if (!hasBuses(data)) return kResultOk;
        // A negative block length cannot be copied or processed.
        if (data.numSamples < 0) return kInvalidArgument;
        data.outputs[0].silenceFlags = 0;

        if (bypass.load()) return processBypass(data) ? kResultOk : kResultFalse;

        if (data.numSamples > 0) {
            const qel::scalar* left = nullptr;
            const qel::scalar* right = nullptr;
            inputChannels(data, left, right);
            bypassDelay.remember(left, right, static_cast<size_t>(data.numSamples));
        }
        runEngine(data);
        try {
            processOutputParameterChanges(data);
        } catch (...) {
            // The audio of the block is complete; only reports are lost.
        }
        return kResultOk;
    } catch (...) {
        return kInternalError;
    }
}

void QelVst3Processor::runEngine(ProcessData& data) {
    const int32 numSamples = data.numSamples;
    if (rampPending.exchange(false)) {
        rampBlocksLeft = getRampBlocks();
        const int64_t rampLength = static_cast<int64_t>(numSamples) * rampBlocksLeft;
        // A first block of zero samples gives c = 0: the smoothing then passes
        // the signal unchanged.
        rampCoefficient = ::expf(static_cast<float>(-6.9 / static_cast<float>(rampLength)));
        rampInputGain = 1.0f - rampCoefficient;
    }
    // None of these refusals needs an exception (and its message) on the audio
    // thread; a host that keeps calling process while inactive hits the last.
    if (!driver || numSamples > driver->getMaxBlockSize() || driver->isSuspended()) {
        clearOutputs(data);
        return;
    }
    try {
        const std::shared_ptr<InputList> blockInputs = getInputs(data);
        driver->process(*blockInputs, static_cast<uint64_t>(numSamples));
        copyOutputs(driver, data);

        AudioBusBuffers& out = data.outputs[0];
        if (rampBlocksLeft > 0) {
            if (out.channelBuffers32 != nullptr) applyRamp(numSamples, out.channelBuffers32, out.numChannels);
            --rampBlocksLeft;
        }
        if (numSamples > 0) {
            if (const Sample32* left = channelOf(out, 0)) lastOutput[0] = left[numSamples - 1];
            if (out.numChannels == 2)
                if (const Sample32* right = channelOf(out, 1)) lastOutput[1] = right[numSamples - 1];
            const auto& systemOutputs = driver->getOutputs();
            const size_t known = systemOutputs ? std::min(systemOutputs->size(), outputHeads.size()) : 0;
            for (size_t k = 0; k < known; ++k)
                if (const qel::scalar* head = (*systemOutputs)[k]) outputHeads[k] = head[0];
        }
    } catch (...) {
        clearOutputs(data);
    }
}

void QelVst3Processor::clearOutputs(ProcessData& data) {
    if (data.numOutputs <= 0 || data.outputs == nullptr || data.numSamples <= 0) return;
    const AudioBusBuffers& out = data.outputs[0];
    for (int32 c = 0; c < out.numChannels; ++c)
        if (Sample32* channel = channelOf(out, c))
            std::memset(channel, 0, static_cast<size_t>(data.numSamples) * sizeof(Sample32));
}

float QelVst3Processor::getLastOutputHead(size_t index) const {
    return index < outputHeads.size() ? outputHeads[index] : 0.0f;
}

bool QelVst3Processor::processParameterChanges(ProcessData& data) {
    IParameterChanges* changes = data.inputParameterChanges;
    if (changes == nullptr) return true;
    const int32 count = changes->getParameterCount();
    for (int32 i = 0; i < count; ++i) {
        IParamValueQueue* queue = changes->getParameterData(i);
        if (queue == nullptr) return false;
        const int32 points = queue->getPointCount();
        if (points <= 0) continue;
        const int32 id = static_cast<int32>(queue->getParameterId());
        int32 offset = 0;
        ParamValue value = 0.0;
        float normalized = 0.0f;
        if (bypassId >= 0 && id == bypassId) {
            if (queue->getPoint(points - 1, offset, value) == kResultOk && normalizedValue(value, normalized))
                bypass.store(value > 0.5);
        } else if (id >= 0 && queue->getPoint(points - 1, offset, value) == kResultOk &&
                   normalizedValue(value, normalized)) {
            try {
                setParameter(id, normalized);
            } catch (...) {
                // This change is dropped; the others still apply.
            }
        }
    }
    return true;
}

void QelVst3Processor::setParameter(int32 id, float value) {
    const auto found = controlsById.find(id);
    if (found != controlsById.end()) writeControl(*found->second, value);
}

void QelVst3Processor::writeControl(qel::Control& control, float value) {
    if (insideProcess)
        control.postValue(value);
    else
        control.setValue(value);
}

bool QelVst3Processor::normalizedValue(double value, float& normalized) {
    if (!std::isfinite(value)) return false;
    normalized = static_cast<float>(std::clamp(value, 0.0, 1.0));
    return true;
}

void QelVst3Processor::inputChannels(const ProcessData& data, const qel::scalar*& left, const qel::scalar*& right) {
    const AudioBusBuffers& in = data.inputs[0];
    left = channelOf(in, 0);
    right = in.numChannels == 1 ? left : channelOf(in, 1);
    if (right == nullptr) right = left;
}

const qel::scalar* QelVst3Processor::finiteInput(const qel::scalar* channel, std::vector<qel::scalar>& cleaned,
                                                 size_t n) {
    // One pass over the exponent bits, which vectorises; a clean block costs
    // only that.
    uint32_t special = 0;
    for (size_t k = 0; k < n; ++k) {
        uint32_t bits;
        std::memcpy(&bits, channel + k, sizeof bits);
        special |= static_cast<uint32_t>((bits & 0x7f800000u) == 0x7f800000u);
    }
    if (special == 0 || cleaned.size() < n) return channel;
    for (size_t k = 0; k < n; ++k) cleaned[k] = std::isfinite(channel[k]) ? channel[k] : 0.0f;
    return cleaned.data();
}

std::shared_ptr<QelVst3Processor::InputList> QelVst3Processor::getInputs(ProcessData& data) {
    const qel::scalar* left = nullptr;
    const qel::scalar* right = nullptr;
    inputChannels(data, left, right);
    const size_t n = static_cast<size_t>(std::max(data.numSamples, 0));
    if (left != nullptr) {
        const qel::scalar* cleanLeft = finiteInput(left, cleanedLeft, n);
        right = right == left ? cleanLeft : finiteInput(right, cleanedRight, n);
        left = cleanLeft;
    }
    if (left == nullptr || right == nullptr) {
        if (silence.size() < static_cast<size_t>(std::max(data.numSamples, 0)))
            throw qel::QELException("QelVst3Processor: no silent input for this block length");
        if (left == nullptr) left = silence.data();
        if (right == nullptr) right = silence.data();
    }
    (*inputs)[0] = left;
    (*inputs)[1] = right;
    return inputs;
}

bool QelVst3Processor::processBypass(ProcessData& data) {
    const AudioBusBuffers& out = data.outputs[0];
    if (data.numSamples <= 0 || out.channelBuffers32 == nullptr || out.numChannels <= 0) return true;
    const qel::scalar* left = nullptr;
    const qel::scalar* right = nullptr;
    inputChannels(data, left, right);
    bypassDelay.process(left, right, out.channelBuffers32, out.numChannels, static_cast<size_t>(data.numSamples));
    return true;
}

void QelVst3Processor::copyOutputs(const std::shared_ptr<qel::Driver>& engine, ProcessData& data) {
    const auto& systemOutputs = engine->getOutputs();
    const size_t available = systemOutputs ? systemOutputs->size() : 0;
    auto source = [&](size_t index) -> const qel::scalar* {
        if (index >= available || (*systemOutputs)[index] == nullptr)
            throw qel::QELException("QelVst3Processor: the engine has too few system outputs");
        return (*systemOutputs)[index];
    };
    const size_t bytes = static_cast<size_t>(data.numSamples) * sizeof(Sample32);
    const AudioBusBuffers& out = data.outputs[0];
    Sample32* left = channelOf(out, 0);
    if (left != nullptr) std::memmove(left, source(0), bytes);
    if (out.numChannels == 2) {
        Sample32* right = channelOf(out, 1);
        if (right != nullptr && right != left) std::memmove(right, source(mono.load() ? 0 : 1), bytes);
    }
}

void QelVst3Processor::applyRamp(int32 numSamples, Sample32** channels, int32 count) {
    for (int32 c = 0; c < count; ++c) {
        if (c == 1 && channels[1] == channels[0]) break;
        Sample32* x = channels[c];
        if (x == nullptr) continue;
        float y = c == 0 ? lastOutput[0] : lastOutput[1];
        for (int32 k = 0; k < numSamples; ++k) {
            y = y * rampCoefficient + x[k] * rampInputGain;
            x[k] = y;
        }
    }
}

bool QelVst3Processor::processOutputParameterChanges(ProcessData&) { return true; }

int32 QelVst3Processor::getRampBlocks() { return 50; }

// --- Hooks with trivial defaults -------------------------------------------------------------

bool QelVst3Processor::getVendorString(char8* buffer) {
    if (buffer == nullptr) return false;
    std::memcpy(buffer, "Vellmoor", sizeof("Vellmoor"));
    return true;
}

int32 QelVst3Processor::getVersionNumber() { return 1030; }

void QelVst3Processor::createBuses() {
    addAudioInput(u"Stereo In", SpeakerArr::kStereo);
    addAudioOutput(u"Stereo Out", SpeakerArr::kStereo);
}

void QelVst3Processor::initHook() {}

std::shared_ptr<qel::PluginDSPElementFactory> QelVst3Processor::createElementFactory() { return nullptr; }

std::shared_ptr<qel::PluginComponentFactory> QelVst3Processor::createComponentFactory() { return nullptr; }

std::shared_ptr<QelVst3Processor::Bytes> QelVst3Processor::getSystemDescription() {
    return readWholeFile(QEL_DEV_SYSTEM_DESCRIPTION);
}

std::shared_ptr<QelVst3Processor::Bytes> QelVst3Processor::getUIDescription() {
    return readWholeFile(QEL_DEV_UI_DESCRIPTION);
}

void QelVst3Processor::warmUp() {}

void QelVst3Processor::initControls() {}

void QelVst3Processor::configureGraph() {}

void QelVst3Processor::extraHook() {}
