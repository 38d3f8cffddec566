#include "plugin/processor/QelVst3Processor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "engine/circuit/ComponentFactory.h"
#include "engine/core/Control.h"
#include "engine/core/Driver.h"
#include "engine/core/PluginComponentFactory.h"
#include "engine/core/PluginDSPElementFactory.h"
#include "engine/core/QELException.h"
#include "engine/elements/DSPElementFactory.h"
#include "engine/io/Logger.h"
#include "engine/ui/UIControl.h"
#include "engine/ui/UIPanel.h"
#include "platform/vst3/IBStream.h"
#include "platform/vst3/IParameterChanges.h"
#include "platform/vst3/SpeakerArrangement.h"
#include "plugin/processor/ComponentState.h"
#include "plugin/processor/ProductVersion.h"
#include "plugin/processor/QelFlushToZeroGuard.h"
#include "plugin/processor/StartupStep.h"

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

bool hasBuses(const ProcessData& data) {
    return data.numInputs > 0 && data.inputs != nullptr && data.numOutputs > 0 && data.outputs != nullptr;
}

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
    qel::ValueHandOff<bool>::Write(activation).store(false);
    if (StartupStep::run([this] { buildEngine(); }, engineError)) return kResultOk;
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
    heldBlockSize = 0;
    warmUp();
    heldBlockSize = std::max<int64_t>(driver->getMaxBlockSize(), 0);
    prepareBuffers();
}

void QelVst3Processor::prepareBuffers(bool streamGoesOn) {
    const auto& outputs = driver ? driver->getOutputs() : nullptr;
    blockRunner.prepare(driver ? driver->getMaxBlockSize() : -1, outputs ? outputs->size() : 0, getLatencySamples(),
                        driver ? driver->getSamplingRate() : 0.0, streamGoesOn);
}

tresult QelVst3Processor::terminate() { return AudioEffect::terminate(); }

tresult QelVst3Processor::notify(IMessage* message) {
    if (message == nullptr) return kInvalidArgument;
    return AudioEffect::notify(message);
}

tresult QelVst3Processor::setActive(TBool state) {
    // No block runs meanwhile: a host may call this while another thread
    // processes, and the restart writes what a block reads.
    qel::ValueHandOff<bool>::Write hold(activation);
    const bool activating = state != 0 && !activation.load();
    hold.store(state != 0);
    try {
        if (activating) restartEngine();
        if (driver) driver->setSuspend(state == 0);
    } catch (...) {
        if (driver) driver->setSuspend(state == 0);
        return kInternalError;
    }
    return kResultOk;
}

void QelVst3Processor::restartEngine() {
    // The settling blocks must run in the mode the audio blocks run in,
    // or they would leave a different state behind.
    QelFlushToZeroGuard floatingPointMode;
    blockRunner.requestRestart();
    if (!driver) return;
    driver->setSuspend(true);
    // The history that fitting may drop is cleared below anyway.
    releaseSpareBuffers();
    if (driver->isInitialized() && driver->getMaxBlockSize() > 0) {
        const int64_t settle = std::max<int64_t>(getSettleSamples(), 0);
        const auto silentLength = static_cast<size_t>(std::min(settle, driver->getMaxBlockSize()));
        const std::vector<qel::scalar> silence(silentLength, 0.0f);
        const InputList silentInputs{silence.data(), silence.data()};
        driver->restart(silentInputs, static_cast<uint64_t>(settle));
    }
}

tresult QelVst3Processor::setupProcessing(ProcessSetup& setup) {
    if (setup.symbolicSampleSize != kSample32) return kResultFalse;
    // No filter can be designed for such a rate, and the counts derived from it would overflow.
    if (!(setup.sampleRate > 0.0 && setup.sampleRate <= MaxSampleRate)) return kInvalidArgument;
    if (driver) {
        // No block runs while the sizes and buffers it uses change.
        const qel::ValueHandOff<bool>::Write hold(activation);
        const bool active = activation.load();
        const int64_t blockSize = driver->getMaxBlockSize();
        const auto rate = static_cast<float>(setup.sampleRate);
        const bool sameRate = driver->getSamplingRate() == rate;
        const bool sameLatency = getLatencySamples() == blockRunner.getLatency();
        const bool otherBlockSize = setup.maxSamplesPerBlock != blockSize;
        // A host that meets a block longer than it set up for may set up
        // again in the middle of a stream (pedalboard and other hosts on an
        // older JUCE do, active and processing): the stream goes on.
        if (active && otherBlockSize && sameRate && sameLatency && blockSize > 0) {
            if (!resizeBlocks(setup.maxSamplesPerBlock)) return kInvalidArgument;
        } else {
            const bool changes = otherBlockSize || !sameRate || !sameLatency;
            // JUCE-based hosts set up for a longer block deactivated
            // around it: the bypassed signal goes on delayed as before,
            // where a reset would start it from silence.
            const bool longerBlocks = blockSize > 0 && setup.maxSamplesPerBlock > blockSize && sameRate;
            if ((!active || changes) && !applySetup(setup.maxSamplesPerBlock, rate, longerBlocks))
                return kInvalidArgument;
            // The next activation starts the engine afresh.
            if (!active) releaseSpareBuffers();
            // A new rate (or a new latency) leaves the engine's history
            // and the runner's buffers where no activation would: the
            // processor starts again as after a deactivation and an
            // activation.
            if (active && changes) {
                try {
                    restartEngine();
                    driver->setSuspend(false);
                } catch (...) {
                    driver->setSuspend(false);
                    return kInvalidArgument;
                }
            }
        }
    }
    if (canProcessSampleSize(setup.symbolicSampleSize) != kResultOk) return kResultFalse;
    processSetup = setup;
    return kResultOk;
}

bool QelVst3Processor::resizeBlocks(int64_t maxBlockSize) {
    // Elements keep their signal when their buffers grow (only the plain
    // Iir and Fir forget their past then, by their own rules), and the
    // runner's block buffers carry nothing from block to block: the engine
    // goes on giving what it would have given set up so from the start.
    const int64_t previous = driver->getMaxBlockSize();
    heldBlockSize = std::max(heldBlockSize, maxBlockSize);
    try {
        // A refusal here keeps the size in force.
        driver->setMaxBlockSize(maxBlockSize);
    } catch (...) {
        return false;
    }
    try {
        blockRunner.resizeBlocks(maxBlockSize);
        return true;
    } catch (...) {
        // The runner's buffers are as they were; the engine's only grew, so
        // the block size in force before is taken back.
        try {
            driver->setMaxBlockSize(previous);
        } catch (...) {
            // Blocks are then refused until a set-up passes.
        }
        return false;
    }
}

bool QelVst3Processor::applySetup(int64_t maxBlockSize, float rate, bool streamGoesOn) {
    const int64_t keptSize = driver->getMaxBlockSize();
    const float keptRate = driver->getSamplingRate();
    heldBlockSize = std::max(heldBlockSize, maxBlockSize);
    try {
        // Each keeps what was in force when it refuses.
        driver->setMaxBlockSize(maxBlockSize);
        driver->setSamplingRate(rate);
        prepareBuffers(streamGoesOn);
        return true;
    } catch (...) {
        try {
            if (keptRate > 0.0f && driver->getSamplingRate() != keptRate) driver->setSamplingRate(keptRate);
            if (keptSize > 0 && driver->getMaxBlockSize() != keptSize) {
                driver->setMaxBlockSize(keptSize);
                blockRunner.resizeBlocks(keptSize);
            }
        } catch (...) {
            // Blocks are then refused until a set-up passes.
        }
        return false;
    }
}

void QelVst3Processor::releaseSpareBuffers() {
    const int64_t size = driver ? driver->getMaxBlockSize() : -1;
    if (size <= 0 || heldBlockSize <= size) return;
    try {
        driver->fitMaxBlockSize(size);
        heldBlockSize = size;
    } catch (...) {
        // The engine keeps the size in force and buffers that hold it.
    }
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
    ComponentState::EntryList entries;
    if (controls) {
        entries.reserve(controls->size() + 1);
        for (const auto& control : *controls) {
            // A value that never came through the host (a description's
            // default) is held to the range all the same.
            float value = 0.0f;
            normalizedValue(savedValue(*control), value);
            entries.push_back({control->getId(), value});
        }
    }
    entries.push_back({bypassId, bypass.load() ? 1.0f : 0.0f});
    return ComponentState::write(state, entries) ? kResultOk : kResultFalse;
}

tresult QelVst3Processor::setState(IBStream* state) {
    if (state == nullptr) return kInvalidArgument;
    bool applied = true;
    const ComponentState::Read read = ComponentState::read(state, [&](int32 id, float value) {
        // No control has a position that is not a number: NaN compares false
        // against every threshold and would pass for a real setting (a mode
        // switch at NaN reads as linked and mono).
        if (!normalizedValue(value, value)) return;
        if (bypassId >= 0 && id == bypassId) {
            bypass.store(value > 0.5f);
            return;
        }
        try {
            restoreParameter(id, value);
        } catch (...) {
            applied = false;
        }
    });
    if (read == ComponentState::Read::NoCount) return kResultFalse;
    if (read == ComponentState::Read::Empty) return kResultOk;
    try {
        stateRestored();
    } catch (...) {
        applied = false;
    }
    return read == ComponentState::Read::Complete && applied ? kResultOk : kResultFalse;
}

void QelVst3Processor::restoreParameter(int32 id, float value) { setParameter(id, value); }

void QelVst3Processor::stateRestored() {}

float QelVst3Processor::savedValue(const qel::Control& control) { return control.getValue(); }

// --- Processing ----------------------------------------------------------------------------

tresult QelVst3Processor::process(ProcessData& data) {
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
        // An activation or a set-up on another thread is changing what the
        // block would use: silence rather than wait for it.
        const qel::ValueHandOff<bool>::TryHold block(activation);
        if (!block.isHeld()) {
            BlockRunner::clearOutputs(data);
            return kResultOk;
        }
        blockRunner.beginBlock();

        // The engine runs while bypassed too: leaving the bypass then
        // continues a live signal, crossfaded from the delayed input.
        const bool bypassed = bypass.load();
        blockRunner.hear(data, bypassed);
        if (bypassed && !blockRunner.hasDelayedInput()) return processBypass(data) ? kResultOk : kResultFalse;
        blockRunner.run(*this, driver, data, bypassed);
        if (blockRunner.hasDelayedInput() && !processBypass(data)) return kResultFalse;
        if (bypassed) return kResultOk;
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

float QelVst3Processor::getLastOutputHead(size_t index) const { return blockRunner.getOutputHead(index); }

bool QelVst3Processor::processParameterChanges(ProcessData& data) {
    return forEachLastValue(data.inputParameterChanges, [this](int32 id, double value) {
        if (bypassId >= 0 && id == bypassId) {
            bypass.store(value > 0.5);
        } else if (id >= 0) {
            try {
                setParameter(id, static_cast<float>(value));
            } catch (...) {
                // This change is dropped; the others still apply.
            }
        }
    });
}

void QelVst3Processor::setParameter(int32 id, float value) { writeParameter(id, value, ControlWrite::Posted); }

void QelVst3Processor::writeParameter(int32 id, float value, ControlWrite path) {
    const auto found = controlsById.find(id);
    if (found != controlsById.end()) writeControl(*found->second, value, path);
}

void QelVst3Processor::writeControl(qel::Control& control, float value, ControlWrite path) {
    if (path == ControlWrite::Posted)
        control.postValue(value);
    else
        control.setValue(value);
}

bool QelVst3Processor::normalizedValue(double value, float& normalized) {
    if (!std::isfinite(value)) return false;
    normalized = static_cast<float>(std::clamp(value, 0.0, 1.0));
    return true;
}

std::shared_ptr<QelVst3Processor::InputList> QelVst3Processor::getInputs(ProcessData& data) {
    blockRunner.fillInputs(data, *inputs);
    return inputs;
}

bool QelVst3Processor::processBypass(ProcessData& data) {
    blockRunner.bypass(data);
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
    Sample32* left = BlockRunner::channelOf(out, 0);
    if (left != nullptr) std::memmove(left, source(0), bytes);
    if (out.numChannels == 2) {
        Sample32* right = BlockRunner::channelOf(out, 1);
        if (right != nullptr && right != left)
            blockRunner.joinRight(source(0), source(1), right, mono.load(), static_cast<size_t>(data.numSamples));
    }
}

void QelVst3Processor::applyRamp(int32 numSamples, Sample32** channels, int32 count) {
    blockRunner.smooth(numSamples, channels, count);
}

QelVst3Processor::int32 QelVst3Processor::pauseAt(int32) { return 0; }

void QelVst3Processor::paused() {}

bool QelVst3Processor::processOutputParameterChanges(ProcessData&) { return true; }

int32 QelVst3Processor::getRampBlocks() { return 50; }

int64_t QelVst3Processor::getSettleSamples() { return 0; }

// --- Hooks with trivial defaults -------------------------------------------------------------

bool QelVst3Processor::getVendorString(char8* buffer) {
    if (buffer == nullptr) return false;
    std::memcpy(buffer, "Vellmoor", sizeof("Vellmoor"));
    return true;
}

int32 QelVst3Processor::getVersionNumber() { return ProcessorVersionNumber; }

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
