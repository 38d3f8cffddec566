#pragma once

// Base class of an audio processor component: IComponent + IAudioProcessor +
// IConnectionPoint with bus lists, the processing set-up and the controller
// class id. Derive the processor from it and override what it needs:
//
//     class MyProcessor : public Steinberg::Vst::AudioEffect {
//     public:
//         explicit MyProcessor(const FUID& controllerCid) { setControllerClass(controllerCid); }
//         tresult initialize(FUnknown* context) override {
//             tresult r = AudioEffect::initialize(context);   // keeps the host context
//             if (r != kResultOk) return r;
//             addAudioInput(u"Stereo In", SpeakerArr::kStereo);
//             addAudioOutput(u"Stereo Out", SpeakerArr::kStereo);
//             return kResultOk;
//         }
//         tresult process(ProcessData& data) override;
//     };
//
// Objects are reference counted (ImplementsInterfaces): create them with new,
// hand them out as IAudioProcessor*/IComponent*, and let release() delete them.
// queryInterface answers FUnknown, IPluginBase, IComponent, IAudioProcessor
// and IConnectionPoint; subclasses may add more (see ImplementsInterfaces.h).
//
// Threading: process and setProcessing may run on the audio thread; all other
// calls come on the host's main thread. The bus lists and processSetup are
// changed only on the main thread while the component is inactive.
//
// None of the host-facing methods here throws.

#include <string>

#include "platform/vst3/AudioBus.h"
#include "platform/vst3/BusList.h"
#include "platform/vst3/ComponentBase.h"
#include "platform/vst3/EventBus.h"
#include "platform/vst3/IAudioProcessor.h"
#include "platform/vst3/IComponent.h"

namespace Steinberg {
namespace Vst {

class AudioEffect : public ComponentBase<IComponent, IAudioProcessor> {
public:
    AudioEffect();

    // --- Set-up helpers for subclasses (main thread) ---------------------------

    // The class id getControllerClassId reports (the edit controller's class).
    void setControllerClass(const FUID& cid) { controllerClass = cid; }
    void setControllerClass(const TUID cid) { controllerClass = FUID::fromTUID(cid); }
    const FUID& getControllerClass() const { return controllerClass; }

    // Append a bus to its list and return it. Audio buses take their channel
    // count from the arrangement. May throw std::bad_alloc (call them inside
    // initialize's own try block).
    AudioBus* addAudioInput(std::u16string name, SpeakerArrangement arrangement, BusType busType = kMain,
                            int32 flags = BusInfo::kDefaultActive);
    AudioBus* addAudioOutput(std::u16string name, SpeakerArrangement arrangement, BusType busType = kMain,
                             int32 flags = BusInfo::kDefaultActive);
    EventBus* addEventInput(std::u16string name, int32 channels = 16, BusType busType = kMain,
                            int32 flags = BusInfo::kDefaultActive);
    EventBus* addEventOutput(std::u16string name, int32 channels = 16, BusType busType = kMain,
                             int32 flags = BusInfo::kDefaultActive);

    // The audio bus at index, or null.
    AudioBus* getAudioInput(int32 index) const;
    AudioBus* getAudioOutput(int32 index) const;

    void removeAudioBusses();
    void removeEventBusses();
    void removeAllBusses();

    // The list for a media type and direction, or null for unknown values.
    BusList* getBusList(MediaType type, BusDirection dir);
    const BusList* getBusList(MediaType type, BusDirection dir) const;

    // The set-up last accepted by setupProcessing. Before any: real-time,
    // 32-bit samples, 1024 samples per block, 44100 Hz.
    const ProcessSetup& getProcessSetup() const { return processSetup; }

    // --- IComponent --------------------------------------------------------------

    // ComponentBase: keeps the host context (kResultFalse if one is kept).
    using ComponentBase::initialize;
    // Removes every bus, then ComponentBase::terminate (context, peer).
    tresult terminate() override;

    // Copies the controller class id: kResultOk, or kResultFalse when none is set.
    tresult getControllerClassId(TUID classId) override;
    // kNotImplemented (only the simple mode).
    tresult setIoMode(IoMode mode) override;
    int32 getBusCount(MediaType type, BusDirection dir) override;
    // kInvalidArgument for an unknown list or index.
    tresult getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) override;
    // kNotImplemented.
    tresult getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) override;
    // kInvalidArgument for an unknown list or index.
    tresult activateBus(MediaType type, BusDirection dir, int32 index, TBool state) override;
    // kResultOk.
    tresult setActive(TBool state) override;
    // kNotImplemented: subclasses with state override both.
    tresult setState(IBStream* state) override;
    tresult getState(IBStream* state) override;

    // --- IAudioProcessor -----------------------------------------------------------

    // Applies one arrangement per existing audio bus (the first numIns inputs
    // and numOuts outputs): kResultTrue. kInvalidArgument for negative counts
    // or a null array with a positive count; kResultFalse, changing nothing,
    // when more arrangements than buses are offered.
    tresult setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                               int32 numOuts) override;
    // kInvalidArgument for an unknown direction or index.
    tresult getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) override;
    // kResultTrue for kSample32, kResultFalse otherwise.
    tresult canProcessSampleSize(int32 symbolicSampleSize) override;
    // 0.
    uint32 getLatencySamples() override;
    // Stores the set-up (kResultOk) when canProcessSampleSize accepts its
    // sample size; otherwise kResultFalse and nothing changes.
    tresult setupProcessing(ProcessSetup& setup) override;
    // kResultOk.
    tresult setProcessing(TBool state) override;
    // kNotImplemented: the subclass processes.
    tresult process(ProcessData& data) override;
    // kNoTail.
    uint32 getTailSamples() override;

protected:
    ~AudioEffect() override;

    ProcessSetup processSetup;

private:
    FUID controllerClass;
    BusList audioInputs{kAudio, kInput};
    BusList audioOutputs{kAudio, kOutput};
    BusList eventInputs{kEvent, kInput};
    BusList eventOutputs{kEvent, kOutput};
};

} // namespace Vst
} // namespace Steinberg
