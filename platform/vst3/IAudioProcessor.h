#pragma once

// The processor's audio interface and the per-block process data.

#include "platform/vst3/FUnknown.h"
#include "platform/vst3/IEventList.h"
#include "platform/vst3/IParameterChanges.h"
#include "platform/vst3/ProcessContext.h"
#include "platform/vst3/SpeakerArrangement.h"
#include "platform/vst3/VstTypes.h"

namespace Steinberg {
namespace Vst {

// What setupProcessing announces before activation.
struct ProcessSetup {
    int32 processMode;        // ProcessModes
    int32 symbolicSampleSize; // SymbolicSampleSizes
    int32 maxSamplesPerBlock; // no block is longer
    SampleRate sampleRate;
};

// One bus of a block: numChannels channel pointers (32- or 64-bit samples as
// the set-up says). Hosts may give the same pointer for input and output
// (in-place processing); hosts do not clear output buffers.
struct AudioBusBuffers {
    int32 numChannels;
    // Bit i set: channel i is silent (inputs); the plug-in may set it on outputs.
    uint64 silenceFlags;
    union {
        Sample32** channelBuffers32;
        Sample64** channelBuffers64;
    };
};

// One block. Any pointer may be null (a host may send parameter changes with
// no audio: numInputs = numOutputs = 0 and null bus arrays).
struct ProcessData {
    int32 processMode;        // ProcessModes
    int32 symbolicSampleSize; // SymbolicSampleSizes
    int32 numSamples;         // block length, may be 0
    int32 numInputs;          // entries in `inputs`
    int32 numOutputs;         // entries in `outputs`
    AudioBusBuffers* inputs;
    AudioBusBuffers* outputs;
    IParameterChanges* inputParameterChanges;
    IParameterChanges* outputParameterChanges;
    IEventList* inputEvents;
    IEventList* outputEvents;
    ProcessContext* processContext;
};

static_assert(sizeof(ProcessSetup) == 24 && alignof(ProcessSetup) == 8);
static_assert(sizeof(AudioBusBuffers) == 24 && alignof(AudioBusBuffers) == 8);
static_assert(sizeof(ProcessData) == 80 && alignof(ProcessData) == 8);

// process and setProcessing may come on the audio thread; the rest on the
// main thread.
class IAudioProcessor : public FUnknown {
public:
    using BaseInterface = FUnknown;

    // Slot 3. The host proposes one arrangement per bus; kResultTrue when the
    // plug-in accepts them as given.
    virtual tresult setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                       SpeakerArrangement* outputs, int32 numOuts) = 0;
    // Slot 4.
    virtual tresult getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) = 0;
    // Slot 5. kResultTrue when the sample size (SymbolicSampleSizes) is supported.
    virtual tresult canProcessSampleSize(int32 symbolicSampleSize) = 0;
    // Slot 6. Latency in samples; hosts read it after activation.
    virtual uint32 getLatencySamples() = 0;
    // Slot 7. While inactive.
    virtual tresult setupProcessing(ProcessSetup& setup) = 0;
    // Slot 8. Processing starts/stops; may come on the audio thread.
    virtual tresult setProcessing(TBool state) = 0;
    // Slot 9. One block; audio thread.
    virtual tresult process(ProcessData& data) = 0;
    // Slot 10. kNoTail, a number of samples, or kInfiniteTail.
    virtual uint32 getTailSamples() = 0;

    static constexpr FUID iid{0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D};
};

} // namespace Vst
} // namespace Steinberg
