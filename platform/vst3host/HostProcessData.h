#pragma once

// The host side of a block: buffers and lists wired into a ProcessData.

#include <vector>

#include "platform/vst3/IAudioProcessor.h"
#include "platform/vst3host/ParameterChanges.h"

namespace Steinberg {
namespace Vst {

// Owns what a host passes to IAudioProcessor::process for one input and one
// output audio bus of 32-bit channels: the channel buffers, the bus records,
// the input and output parameter-change lists and a process context.
// For our own host and tests:
//
//     HostProcessData block;
//     block.prepare(2, 2, 512);                 // stereo in, stereo out
//     fill block.input(0), block.input(1) ...
//     block.inputChanges().addChange(id, 0, value);
//     processor->process(block.setNumSamples(512));
//     read block.output(0), block.output(1), block.outputChanges() ...
//     block.clearChanges();                     // before the next block
//
// The bus records and the ProcessData are plain fields open to change, so a
// test can present what a careless host would (null channel pointers, no
// bus, other counts). prepare allocates (main thread); everything else runs
// without allocating while at most the reserved number of parameters changes.
class HostProcessData {
public:
    HostProcessData();
    HostProcessData(const HostProcessData&) = delete;
    HostProcessData& operator=(const HostProcessData&) = delete;

    // Allocates zeroed channels and rewires everything. A channel count of 0
    // leaves that bus out (numInputs or numOutputs 0, null bus pointer).
    void prepare(int32 inputChannels, int32 outputChannels, int32 maxSamplesPerBlock, int32 maxParameters = 64);

    // Sets the block length (clamped to 0 .. maxSamplesPerBlock) and returns the data.
    ProcessData& setNumSamples(int32 numSamples);
    ProcessData& data() { return processData; }

    // Channel buffers (maxSamplesPerBlock samples each), or null for a channel that does not exist.
    float* input(int32 channel);
    float* output(int32 channel);

    AudioBusBuffers& inputBus() { return inputBusBuffers; }
    AudioBusBuffers& outputBus() { return outputBusBuffers; }
    ParameterChanges& inputChanges() { return inputParameterChanges; }
    ParameterChanges& outputChanges() { return outputParameterChanges; }
    ProcessContext& context() { return processContext; }

    // Empties both parameter-change lists.
    void clearChanges();
    int32 getMaxSamplesPerBlock() const { return maxSamples; }

private:
    std::vector<std::vector<float>> inputSamples;
    std::vector<std::vector<float>> outputSamples;
    std::vector<float*> inputPointers;
    std::vector<float*> outputPointers;
    AudioBusBuffers inputBusBuffers{};
    AudioBusBuffers outputBusBuffers{};
    ParameterChanges inputParameterChanges;
    ParameterChanges outputParameterChanges;
    ProcessContext processContext{};
    ProcessData processData{};
    int32 maxSamples = 0;
};

} // namespace Vst
} // namespace Steinberg
