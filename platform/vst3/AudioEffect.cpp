/*
 * A base VST3 audio processor holding four bus lists: audio and event inputs and outputs. The add
 * methods append buses and return them with their concrete type. The host's bus queries,
 * activation and arrangement calls find their list through getBusList by media type and direction.
 * The remaining interface methods return fixed defaults, and setupProcessing stores the host's
 * setup once the sample size is accepted.
 */
#include "platform/vst3/AudioEffect.h"

#include <memory>

namespace Steinberg {
namespace Vst {

// Until setupProcessing succeeds, the setup is realtime with 32-bit samples, at most 1024 samples
// per block, at 44100 Hz.
AudioEffect::AudioEffect() : processSetup{kRealtime, kSample32, 1024, 44100.0} {}

AudioEffect::~AudioEffect() = default;

AudioBus* AudioEffect::addAudioInput(std::u16string name, SpeakerArrangement arrangement, BusType busType,
                                     int32 flags) {
    // add returns the Bus it stored; the downcast matches the AudioBus made on this line.
    return static_cast<AudioBus*>(
        audioInputs.add(std::make_unique<AudioBus>(std::move(name), busType, flags, arrangement)));
}

AudioBus* AudioEffect::addAudioOutput(std::u16string name, SpeakerArrangement arrangement, BusType busType,
                                      int32 flags) {
    return static_cast<AudioBus*>(
        audioOutputs.add(std::make_unique<AudioBus>(std::move(name), busType, flags, arrangement)));
}

EventBus* AudioEffect::addEventInput(std::u16string name, int32 channels, BusType busType, int32 flags) {
    return static_cast<EventBus*>(
        eventInputs.add(std::make_unique<EventBus>(std::move(name), busType, flags, channels)));
}

EventBus* AudioEffect::addEventOutput(std::u16string name, int32 channels, BusType busType, int32 flags) {
    return static_cast<EventBus*>(
        eventOutputs.add(std::make_unique<EventBus>(std::move(name), busType, flags, channels)));
}

AudioBus* AudioEffect::getAudioInput(int32 index) const { return static_cast<AudioBus*>(audioInputs.at(index)); }

AudioBus* AudioEffect::getAudioOutput(int32 index) const {
    return static_cast<AudioBus*>(audioOutputs.at(index));
}

void AudioEffect::removeAudioBusses() {
    audioInputs.clear();
    audioOutputs.clear();
}

void AudioEffect::removeEventBusses() {
    eventInputs.clear();
    eventOutputs.clear();
}

void AudioEffect::removeAllBusses() {
    removeAudioBusses();
    removeEventBusses();
}

BusList* AudioEffect::getBusList(MediaType type, BusDirection dir) {
    // Delegates to the const version so the type and direction dispatch lives in one place.
    return const_cast<BusList*>(static_cast<const AudioEffect*>(this)->getBusList(type, dir));
}

const BusList* AudioEffect::getBusList(MediaType type, BusDirection dir) const {
    // Any other direction or media type gives null, which makes getBusCount return 0 and
    // getBusInfo and activateBus return kInvalidArgument.
    if (type == kAudio)
        return dir == kInput ? &audioInputs : dir == kOutput ? &audioOutputs : nullptr;
    if (type == kEvent)
        return dir == kInput ? &eventInputs : dir == kOutput ? &eventOutputs : nullptr;
    return nullptr;
}

tresult AudioEffect::terminate() {
    // Buses are removed before the base class terminates.
    removeAllBusses();
    return ComponentBase::terminate();
}

tresult AudioEffect::getControllerClassId(TUID classId) {
    // A null buffer is an invalid argument, and kResultFalse means no valid controller class is
    // set.
    if (classId == nullptr)
        return kInvalidArgument;
    if (!controllerClass.isValid())
        return kResultFalse;
    controllerClass.toTUID(classId);
    return kResultOk;
}

tresult AudioEffect::setIoMode(IoMode) { return kNotImplemented; }

int32 AudioEffect::getBusCount(MediaType type, BusDirection dir) {
    const BusList* list = getBusList(type, dir);
    return list != nullptr ? list->size() : 0;
}

tresult AudioEffect::getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) {
    const BusList* list = getBusList(type, dir);
    if (list == nullptr || !list->getInfo(index, bus))
        return kInvalidArgument;
    return kResultOk;
}

tresult AudioEffect::getRoutingInfo(RoutingInfo&, RoutingInfo&) { return kNotImplemented; }

tresult AudioEffect::activateBus(MediaType type, BusDirection dir, int32 index, TBool state) {
    BusList* list = getBusList(type, dir);
    Bus* bus = list != nullptr ? list->at(index) : nullptr;
    if (bus == nullptr)
        return kInvalidArgument;
    // Any non-zero state activates the bus.
    bus->setActive(state != 0);
    return kResultOk;
}

tresult AudioEffect::setActive(TBool) { return kResultOk; }

tresult AudioEffect::setState(IBStream*) { return kNotImplemented; }

tresult AudioEffect::getState(IBStream*) { return kNotImplemented; }

tresult AudioEffect::setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                                        int32 numOuts) {
    // Counts must be non-negative, and arrays must be present when their count is non-zero. More
    // arrangements than buses gives kResultFalse with no bus changed. Otherwise the first numIns
    // inputs and numOuts outputs take the given arrangements: with 2 inputs and numIns 1, only
    // input 0 changes.
    if (numIns < 0 || numOuts < 0 || (numIns > 0 && inputs == nullptr) || (numOuts > 0 && outputs == nullptr))
        return kInvalidArgument;
    if (numIns > audioInputs.size() || numOuts > audioOutputs.size())
        return kResultFalse;
    for (int32 i = 0; i < numIns; ++i)
        getAudioInput(i)->setArrangement(inputs[i]);
    for (int32 i = 0; i < numOuts; ++i)
        getAudioOutput(i)->setArrangement(outputs[i]);
    return kResultTrue;
}

tresult AudioEffect::getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) {
    // A direction other than input or output, or a null bus from the list, gives kInvalidArgument.
    const AudioBus* bus = dir == kInput ? getAudioInput(index) : dir == kOutput ? getAudioOutput(index) : nullptr;
    if (bus == nullptr)
        return kInvalidArgument;
    arr = bus->getArrangement();
    return kResultOk;
}

tresult AudioEffect::canProcessSampleSize(int32 symbolicSampleSize) {
    // Only 32-bit samples are accepted.
    return symbolicSampleSize == kSample32 ? kResultTrue : kResultFalse;
}

uint32 AudioEffect::getLatencySamples() { return 0; }

tresult AudioEffect::setupProcessing(ProcessSetup& setup) {
    // A rejected sample size returns kResultFalse and keeps the previous setup.
    if (canProcessSampleSize(setup.symbolicSampleSize) != kResultTrue)
        return kResultFalse;
    processSetup = setup;
    return kResultOk;
}

tresult AudioEffect::setProcessing(TBool) { return kResultOk; }

tresult AudioEffect::process(ProcessData&) { return kNotImplemented; }

uint32 AudioEffect::getTailSamples() { return kNoTail; }

} // namespace Vst
} // namespace Steinberg
