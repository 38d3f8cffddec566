/*
 * Drives one VST3 plug-in offline the way a host does, from creation through processing to
 * teardown. The constructor creates and initialises the component, queries its IAudioProcessor,
 * then creates the optional edit controller, connects the two, copies the component state to the
 * controller and reads the published parameters. startProcessing must come before processBlock: it
 * arranges and activates the buses, sets up processing and prepares hostBlock, and processBlock
 * then advances position block by block. The flags active, processing, connected and the two
 * initialised flags record what has been done, so stopProcessing and teardown undo only that, in
 * reverse order. When a set-up is refused, refusedSetup probes other rates to build the message.
 */
#include "tools/render/PluginInstance.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/Util.h"
#include "platform/vst3host/MemoryStream.h"
#include "platform/vst3/SpeakerArrangement.h"
#include "platform/vst3/StringConvert.h"
#include "tools/render/PluginStage.h"
#include "tools/render/RenderError.h"

namespace quorvex::tools {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// Null for a null object or for any result but kResultOk. A non-null result carries its own
// reference, which teardown releases for processor and both connection points.
template <class Interface>
Interface* queryInterface(FUnknown* object) {
    void* result = nullptr;
    if (object == nullptr || object->queryInterface(Interface::iid, &result) != kResultOk) return nullptr;
    return static_cast<Interface*>(result);
}

std::string resultText(tresult result) { return "result " + qel::toString(result); }

// The rates sound files usually have, tried on a plug-in that refused another.
constexpr int usualRates[] = {8000,  11025, 16000,  22050,  32000,  44100,  48000, 88200,
                              96000, 176400, 192000, 352800, 384000, 705600, 768000};

// Whole rates print without decimals (44100.0 gives "44100 Hz"), and fractional ones go through
// qel::toString. The 1e15 bound keeps the cast to long long in range, and NaN fails the equality
// and takes the second branch.
std::string hertz(double rate) {
    return rate == std::floor(rate) && std::fabs(rate) < 1e15 ? std::to_string(static_cast<long long>(rate)) + " Hz"
                                                              : qel::toString(rate) + " Hz";
}

} // namespace

PluginInstance::PluginInstance(Vst3Module& module) {
    const PluginStage::Scope stage(PluginStage::loading);
    // A constructor that throws never reaches the destructor, so any failure runs teardown here.
    // Because teardown checks each pointer and flag, it undoes exactly what had been built.
    try {
        hostContext = new HostApplication(u"quorvex-render");
        componentHandler = new ComponentHandler;

        const FUID processorClass = module.findProcessorClass();
        void* object = nullptr;
        const tresult created = module.factory()->createInstance(processorClass, IComponent::iid, &object);
        if (created != kResultOk || object == nullptr)
            throw RenderError("the plug-in factory cannot create its audio processor (" + resultText(created) + ")");
        // The reference from createInstance is owned here and released last in teardown.
        component = static_cast<IComponent*>(object);

        const tresult initialised = component->initialize(static_cast<IHostApplication*>(hostContext));
        if (initialised != kResultOk)
            throw RenderError("the plug-in's audio processor failed to initialise (" + resultText(initialised) + ")");
        // Set only after initialize succeeds, so teardown calls terminate only on an initialised
        // component but still releases one that failed.
        componentInitialised = true;

        // A second reference to the same object, released separately from component.
        processor = queryInterface<IAudioProcessor>(component);
        if (processor == nullptr) throw RenderError("the plug-in's component has no audio processor interface");

        createController(module);
        connectComponents();
        synchroniseControllerState();
        readParameters();
    } catch (...) {
        teardown();
        throw;
    }
}

PluginInstance::~PluginInstance() { teardown(); }

void PluginInstance::createController(Vst3Module& module) {
    // The TUID starts zeroed, and an id that stays invalid means the component names no
    // controller.
    TUID controllerClass = {};
    if (component->getControllerClassId(controllerClass) != kResultOk || !FUID::fromTUID(controllerClass).isValid())
        return; // a processor without a controller renders, but publishes no parameters
    void* object = nullptr;
    const tresult created = module.factory()->createInstance(controllerClass, IEditController::iid, &object);
    if (created != kResultOk || object == nullptr)
        throw RenderError("the plug-in factory cannot create the edit controller its processor names (" +
                          resultText(created) + ")");
    controller = static_cast<IEditController*>(object);
    const tresult initialised = controller->initialize(static_cast<IHostApplication*>(hostContext));
    if (initialised != kResultOk)
        throw RenderError("the plug-in's edit controller failed to initialise (" + resultText(initialised) + ")");
    controllerInitialised = true;
    // The handler is given only after a successful initialise, and teardown clears it again before
    // terminate.
    controller->setComponentHandler(componentHandler);
}

void PluginInstance::connectComponents() {
    if (controller == nullptr) return;
    componentConnection = queryInterface<IConnectionPoint>(component);
    controllerConnection = queryInterface<IConnectionPoint>(controller);
    // When only one side has a connection point, its reference is kept and released by teardown.
    // connected stays false, so nothing is disconnected.
    if (componentConnection == nullptr || controllerConnection == nullptr) return;
    // Connected directly, each to the other, as the reference host does.
    componentConnection->connect(controllerConnection);
    controllerConnection->connect(componentConnection);
    connected = true;
}

void PluginInstance::synchroniseControllerState() {
    if (controller == nullptr) return;
    MemoryStream state;
    // If getState fails, the controller keeps its own defaults. The result of setComponentState is
    // not checked.
    if (component->getState(&state) != kResultOk) return;
    // The stream is rewound so the controller reads the state from its first byte rather than from
    // where the component stopped writing.
    state.rewind();
    controller->setComponentState(&state);
}

void PluginInstance::readParameters() {
    if (controller != nullptr) published = parametersOf(*controller);
}

std::vector<PluginInstance::Parameter> PluginInstance::parametersOf(IEditController& controller) {
    std::vector<Parameter> parameters;
    const int32 count = controller.getParameterCount();
    for (int32 i = 0; i < count; ++i) {
        ParameterInfo info{};
        // Parameters whose info cannot be read are skipped, so an index into the result need not
        // equal the controller's index.
        if (controller.getParameterInfo(i, info) != kResultOk) continue;
        Parameter parameter;
        parameter.id = info.id;
        // The title is a fixed 128-unit array, and the view is bounded to it.
        parameter.title = StringConvert::toUtf8(StringConvert::view(info.title, 128));
        parameter.defaultValue = info.defaultNormalizedValue;
        parameter.stepCount = info.stepCount;
        parameter.flags = info.flags;
        parameters.push_back(std::move(parameter));
    }
    return parameters;
}

const PluginInstance::Parameter* PluginInstance::findParameter(std::string_view title) const {
    for (const Parameter& parameter : published)
        if (parameter.title == title) return &parameter;
    return nullptr;
}

void PluginInstance::setControllerValue(ParamID id, double normalized) {
    const PluginStage::Scope stage(PluginStage::starting);
    if (controller != nullptr) controller->setParamNormalized(id, normalized);
}

double PluginInstance::getControllerValue(ParamID id) const {
    const PluginStage::Scope stage(PluginStage::rendering);
    // Without a controller every value reads as 0.0.
    return controller != nullptr ? controller->getParamNormalized(id) : 0.0;
}

void PluginInstance::setUpBuses() {
    const int32 inputBuses = component->getBusCount(kAudio, kInput);
    const int32 outputBuses = component->getBusCount(kAudio, kOutput);
    if (inputBuses < 1) throw RenderError("the plug-in has no audio input bus");
    if (outputBuses < 1) throw RenderError("the plug-in has no audio output bus");

    // Stereo on the main buses; any further bus keeps its own arrangement and stays off.
    std::vector<SpeakerArrangement> inputArrangements(static_cast<std::size_t>(inputBuses), SpeakerArr::kStereo);
    // Every entry starts as stereo, and the loops below overwrite buses 1 and up with the
    // plug-in's current arrangement. Where getBusArrangement fails, that entry stays stereo.
    std::vector<SpeakerArrangement> outputArrangements(static_cast<std::size_t>(outputBuses), SpeakerArr::kStereo);
    for (int32 i = 1; i < inputBuses; ++i) processor->getBusArrangement(kInput, i, inputArrangements[i]);
    for (int32 i = 1; i < outputBuses; ++i) processor->getBusArrangement(kOutput, i, outputArrangements[i]);
    // A plug-in may refuse and keep its own layout: the bus info below tells what it kept.
    processor->setBusArrangements(inputArrangements.data(), inputBuses, outputArrangements.data(), outputBuses);

    BusInfo input{};
    BusInfo output{};
    // Bus 0 is read after the arrangement call, so the channel counts are whatever the plug-in
    // kept, not necessarily 2.
    if (component->getBusInfo(kAudio, kInput, 0, input) != kResultOk ||
        component->getBusInfo(kAudio, kOutput, 0, output) != kResultOk)
        throw RenderError("the plug-in does not describe its main audio buses");
    if (input.channelCount < 1 || output.channelCount < 1)
        throw RenderError("the plug-in's main audio buses have no channels");
    inputChannels = input.channelCount;
    outputChannels = output.channelCount;
}

void PluginInstance::startProcessing(double sampleRate, int32 maxBlockSize) {
    const PluginStage::Scope stage(PluginStage::starting);
    if (active) throw RenderError("the plug-in is already processing");
    // The negated comparison also rejects a NaN rate.
    if (!(sampleRate > 0.0) || maxBlockSize < 1) throw RenderError("invalid sample rate or block size");

    if (processor->canProcessSampleSize(kSample32) != kResultTrue)
        throw RenderError("the plug-in cannot process 32-bit float samples");
    setUpBuses();

    ProcessSetup setup{kOffline, kSample32, maxBlockSize, sampleRate};
    const tresult accepted = processor->setupProcessing(setup);
    if (accepted != kResultOk) throw RenderError(refusedSetup(sampleRate, maxBlockSize, accepted));

    const int32 inputBuses = component->getBusCount(kAudio, kInput);
    const int32 outputBuses = component->getBusCount(kAudio, kOutput);
    // Only bus 0 in each direction is activated, and every other bus is explicitly deactivated.
    for (int32 i = 0; i < inputBuses; ++i) component->activateBus(kAudio, kInput, i, i == 0);
    for (int32 i = 0; i < outputBuses; ++i) component->activateBus(kAudio, kOutput, i, i == 0);

    const tresult activated = component->setActive(true);
    if (activated != kResultOk) throw RenderError("the plug-in failed to activate (" + resultText(activated) + ")");
    active = true;
    const tresult started = processor->setProcessing(true);
    // kNotImplemented counts as started, so a plug-in without setProcessing still renders.
    if (started != kResultOk && started != kNotImplemented) {
        // Leave the plug-in as we found it, so the instance can be set up again.
        component->setActive(false);
        active = false;
        throw RenderError("the plug-in failed to start processing (" + resultText(started) + ")");
    }
    processing = true;

    // The latency is read only after activation and processing have started.
    latency = processor->getLatencySamples();
    position = 0;
    // Room for every parameter the host may set and the processor may report in one block.
    hostBlock.prepare(inputChannels, outputChannels, maxBlockSize, static_cast<int32>(published.size()) + 8);
    hostBlock.data().processMode = kOffline;
    hostBlock.context().sampleRate = sampleRate;
}

// Runs the same bus set-up and setupProcessing as startProcessing but never activates. An accepted
// set-up therefore leaves the plug-in set up at this rate, though not active.
std::string PluginInstance::rateRefusal(double sampleRate, int32 maxBlockSize) {
    const PluginStage::Scope stage(PluginStage::starting);
    if (active) throw RenderError("the plug-in is already processing");
    if (!(sampleRate > 0.0) || maxBlockSize < 1) throw RenderError("invalid sample rate or block size");
    setUpBuses();
    ProcessSetup setup{kOffline, kSample32, maxBlockSize, sampleRate};
    const tresult accepted = processor->setupProcessing(setup);
    return accepted == kResultOk ? std::string() : refusedSetup(sampleRate, maxBlockSize, accepted);
}

std::string PluginInstance::refusedSetup(double sampleRate, int32 maxBlockSize, tresult result) {
    // VST3 has no call that lists the rates a plug-in runs at: they are found
    // by asking it for set-ups, which it may refuse without harm.
    const auto takes = [&](long long rate) {
        // Each probe keeps the block size asked for and changes only the rate.
        ProcessSetup trial{kOffline, kSample32, maxBlockSize, static_cast<double>(rate)};
        return processor->setupProcessing(trial) == kResultOk;
    };
    std::vector<int> taken;
    for (int rate : usualRates)
        if (takes(rate)) taken.push_back(rate);
    // Refused at every rate: the set-up itself is what it does not take.
    if (taken.empty()) return "the plug-in refused the processing set-up (" + resultText(result) + ")";

    // The edges of the rates it takes, halving from the usual ones it took
    // down to 1 Hz and up to the largest rate a sound file holds: the last
    // rate taken on the way from one it takes to one it does not.
    auto edge = [&takes](long long taken, long long refused) {
        // Bisects between a rate taken and one refused until they are 1 Hz apart, keeping
        // whichever side the midpoint falls on. For a plug-in that takes 1000 Hz and up, the
        // search from (8000, 0) tries 4000 and 2000, takes 1000, refuses 500, and ends at 1000.
        while (std::llabs(refused - taken) > 1) {
            const long long middle = taken + (refused - taken) / 2;
            (takes(middle) ? taken : refused) = middle;
        }
        return taken;
    };
    const long long lowest = edge(taken.front(), 0);
    // 2147483648 is one above the largest int, the type of a sound file's rate, so the upward
    // search can reach the int maximum.
    const long long highest = edge(taken.back(), 2147483648LL);
    // Said as one range only where no usual rate inside it was refused (nor the rate asked).
    bool range = !(sampleRate >= static_cast<double>(lowest) && sampleRate <= static_cast<double>(highest));
    for (int rate : usualRates)
        if (rate >= lowest && rate <= highest && std::find(taken.begin(), taken.end(), rate) == taken.end())
            range = false;
    std::string rates;
    if (range) {
        rates = "it runs at " + std::to_string(lowest) + " to " + hertz(static_cast<double>(highest));
    } else {
        for (std::size_t i = 0; i < taken.size(); ++i)
            rates += (i == 0 ? "" : i + 1 == taken.size() ? " and " : ", ") + std::to_string(taken[i]);
        rates = "of the usual rates it runs at " + rates + " Hz";
    }
    return "the plug-in does not run at a sample rate of " + hertz(sampleRate) + "; " + rates;
}

void PluginInstance::stopProcessing() {
    const PluginStage::Scope stage(PluginStage::stopping);
    // Undone in the reverse of startProcessing's order, each step only if it was reached.
    if (processing) {
        processor->setProcessing(false);
        processing = false;
    }
    if (active) {
        component->setActive(false);
        active = false;
    }
}

void PluginInstance::processBlock(int32 numSamples) {
    const PluginStage::Scope stage(PluginStage::rendering);
    if (!processing) throw RenderError("the plug-in is not processing");
    // A block of zero samples passes this check.
    if (numSamples < 0 || numSamples > hostBlock.getMaxSamplesPerBlock())
        throw RenderError("block longer than the announced maximum");

    ProcessContext& context = hostBlock.context();
    // Both time fields hold the same count, because an offline render plays continuously from
    // sample 0.
    context.state = ProcessContext::kPlaying | ProcessContext::kContTimeValid;
    context.projectTimeSamples = position;
    context.continousTimeSamples = position;
    // Reset for each block so silence flags from the previous block's output do not carry over.
    hostBlock.outputBus().silenceFlags = 0;

    const tresult result = processor->process(hostBlock.setNumSamples(numSamples));
    if (result != kResultOk)
        throw RenderError("the plug-in failed to process the block at sample " +
                          qel::toString(static_cast<long long>(position)) + " (" + resultText(result) + ")");
    // Advanced only after a successful process, so the error message above names the block's first
    // sample.
    position += numSamples;

    // What the processor reports (meters, linked partners) reaches the controller as in a host.
    ParameterChanges& reported = hostBlock.outputChanges();
    // Only the last point of each queue reaches the controller, and non-finite values are dropped.
    for (int32 i = 0; controller != nullptr && i < reported.getParameterCount(); ++i) {
        IParamValueQueue* queue = reported.getParameterData(i);
        if (queue == nullptr || queue->getPointCount() <= 0) continue;
        int32 offset = 0;
        ParamValue value = 0.0;
        if (queue->getPoint(queue->getPointCount() - 1, offset, value) == kResultOk && std::isfinite(value))
            controller->setParamNormalized(queue->getParameterId(), value);
    }
    // Both change lists are emptied, so the next block starts without this block's input or output
    // changes.
    hostBlock.clearChanges();
}

void PluginInstance::teardown() {
    const PluginStage::Scope stage(PluginStage::stopping);
    // The plug-in is stopped and deactivated before anything is disconnected or terminated.
    stopProcessing();
    if (connected) {
        componentConnection->disconnect(controllerConnection);
        controllerConnection->disconnect(componentConnection);
        connected = false;
    }
    // Released whether or not connect was reached, since queryInterface took a reference either
    // way.
    if (componentConnection != nullptr) componentConnection->release();
    if (controllerConnection != nullptr) controllerConnection->release();
    componentConnection = controllerConnection = nullptr;

    if (controller != nullptr) {
        if (controllerInitialised) {
            // The handler is cleared before terminate so the controller cannot call into it while
            // shutting down.
            controller->setComponentHandler(nullptr);
            controller->terminate();
        }
        controller->release();
        controller = nullptr;
    }
    if (processor != nullptr) {
        processor->release();
        processor = nullptr;
    }
    if (component != nullptr) {
        if (componentInitialised) component->terminate();
        component->release();
        component = nullptr;
    }
    // The host objects go last, after both plug-in parts that were given them have been terminated
    // and released.
    if (componentHandler != nullptr) {
        componentHandler->release();
        componentHandler = nullptr;
    }
    if (hostContext != nullptr) {
        hostContext->release();
        hostContext = nullptr;
    }
}

} // namespace quorvex::tools
