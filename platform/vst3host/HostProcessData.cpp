/*
 * Builds and wires together everything one process call receives: the channel buffers, the bus
 * records, the two parameter-change lists and the process context. prepare sizes every channel,
 * rebuilds the pointer arrays from the channel vectors and points the ProcessData at this object's
 * own fields. So prepare must run again after any change of channel count or block size, and the
 * constructor runs it with all counts zero. After that, setNumSamples picks each block's length,
 * input and output hand out channel memory, and clearChanges empties both change lists between
 * blocks.
 */
#include "platform/vst3host/HostProcessData.h"

namespace Steinberg {
namespace Vst {

HostProcessData::HostProcessData() { prepare(0, 0, 0, 0); }

void HostProcessData::prepare(int32 inputChannels, int32 outputChannels, int32 maxSamplesPerBlock,
                              int32 maxParameters) {
    // A zero or negative maximum leaves every channel empty; setNumSamples later clamps to this
    // same value.
    maxSamples = maxSamplesPerBlock > 0 ? maxSamplesPerBlock : 0;
    const auto samples = static_cast<std::size_t>(maxSamples);
    inputSamples.assign(static_cast<std::size_t>(inputChannels > 0 ? inputChannels : 0),
                        std::vector<float>(samples, 0.0f));
    outputSamples.assign(static_cast<std::size_t>(outputChannels > 0 ? outputChannels : 0),
                         std::vector<float>(samples, 0.0f));
    // The pointer arrays are rebuilt after assign because assign replaces the channel vectors, so
    // pointers from an earlier prepare may no longer address the channels.
    inputPointers.clear();
    for (auto& channel : inputSamples)
        inputPointers.push_back(channel.data());
    outputPointers.clear();
    for (auto& channel : outputSamples)
        outputPointers.push_back(channel.data());

    inputBusBuffers = AudioBusBuffers{};
    inputBusBuffers.numChannels = static_cast<int32>(inputPointers.size());
    inputBusBuffers.channelBuffers32 = inputPointers.empty() ? nullptr : inputPointers.data();
    outputBusBuffers = AudioBusBuffers{};
    outputBusBuffers.numChannels = static_cast<int32>(outputPointers.size());
    outputBusBuffers.channelBuffers32 = outputPointers.empty() ? nullptr : outputPointers.data();

    // setMaxParameters only adds queues, so a count smaller than before keeps the larger reserve.
    inputParameterChanges.setMaxParameters(maxParameters);
    outputParameterChanges.setMaxParameters(maxParameters);
    clearChanges();

    processContext = ProcessContext{};
    processData = ProcessData{};
    processData.processMode = kRealtime;
    processData.symbolicSampleSize = kSample32;
    processData.numSamples = 0;
    processData.numInputs = inputPointers.empty() ? 0 : 1;
    processData.numOutputs = outputPointers.empty() ? 0 : 1;
    // With 0 channels on a side, that bus is left out entirely (count 0, null pointer) rather than
    // given as a bus with no channels.
    processData.inputs = inputPointers.empty() ? nullptr : &inputBusBuffers;
    processData.outputs = outputPointers.empty() ? nullptr : &outputBusBuffers;
    processData.inputParameterChanges = &inputParameterChanges;
    processData.outputParameterChanges = &outputParameterChanges;
    processData.processContext = &processContext;
}

ProcessData& HostProcessData::setNumSamples(int32 numSamples) {
    // Example: with maxSamples 512, a request of 600 becomes 512 and -5 becomes 0.
    processData.numSamples = numSamples < 0 ? 0 : (numSamples > maxSamples ? maxSamples : numSamples);
    return processData;
}

float* HostProcessData::input(int32 channel) {
    if (channel < 0 || channel >= static_cast<int32>(inputSamples.size()))
        return nullptr;
    return inputSamples[static_cast<std::size_t>(channel)].data();
}

float* HostProcessData::output(int32 channel) {
    if (channel < 0 || channel >= static_cast<int32>(outputSamples.size()))
        return nullptr;
    return outputSamples[static_cast<std::size_t>(channel)].data();
}

void HostProcessData::clearChanges() {
    inputParameterChanges.clearQueue();
    outputParameterChanges.clearQueue();
}

} // namespace Vst
} // namespace Steinberg
