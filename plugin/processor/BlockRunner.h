#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/core/Types.h"
#include "platform/vst3/IAudioProcessor.h"
#include "plugin/processor/BypassDelay.h"

class QelVst3Processor;

// The framework's share of the audio blocks of a QelVst3Processor: it runs
// the engine on a block, calling the processor's block hooks in their order
// (getRampBlocks once, getInputs, copyOutputs, applyRamp), and keeps what
// lives from block to block: the start-up smoothing, the silent and cleaned
// engine inputs, the bypass delay and the first samples of the system outputs
// after the last engine block that succeeded. The hooks' framework defaults
// (getInputs, applyRamp, processBypass) do their work here.
//
// Start-up smoothing: a one-pole low-pass per output channel,
// y[k] = c * y[k-1] + (1 - c) * x[k], over the first B engine blocks after
// construction (B from getRampBlocks), with c = expf(-6.9 / (B * N)) set from
// the length N of the first engine block. Its state starts from silence and is
// the last output sample of the previous engine block.
//
// Threading: prepare on the main thread while no block runs; everything else
// on the audio thread, where nothing here allocates or waits, and a block
// whose engine run fails is caught and silenced.
class BlockRunner {
public:
    using InputList = std::vector<const qel::scalar*>;
    using int32 = Steinberg::int32;
    using ProcessData = Steinberg::Vst::ProcessData;
    using AudioBusBuffers = Steinberg::Vst::AudioBusBuffers;
    using Sample32 = Steinberg::Vst::Sample32;

    // Sizes the silent and cleaned inputs for blocks of up to maxBlockSize
    // samples (none for a size below 1), the record of the first samples of
    // `systemOutputs` outputs, and a bypass delay of `latency` samples.
    void prepare(int64_t maxBlockSize, std::size_t systemOutputs, std::size_t latency);

    // One engine block of the processor: takes the start of the smoothing on
    // the first one, runs the driver on the hooks' inputs, copies and smooths
    // the outputs through the hooks and records the output heads. A block the
    // engine cannot or does not run leaves every output channel zeroed.
    void run(QelVst3Processor& processor, ProcessData& data);

    // The input of every block that is not bypassed, for the bypass delay.
    void hear(const ProcessData& data);
    // The input, delayed, to the output: channel by channel, a mono input to both.
    void bypass(ProcessData& data);
    // Fills the two engine inputs for this block: a missing channel reads as
    // silence, a missing right channel as the left one, and a channel holding
    // a sample that is not finite is handed on as a copy in which such
    // samples are 0. Throws when silence is needed for a block longer than
    // prepare allowed for.
    void fillInputs(const ProcessData& data, InputList& inputs);
    // The smoothing, in place, on `count` channels of numSamples samples.
    void smooth(int32 numSamples, Sample32** channels, int32 count) const;

    // First sample of system output `index` after the last engine block that
    // succeeded (0 before any, and for an index the engine does not have).
    float getOutputHead(std::size_t index) const;

    // Zeroes every output channel: the host never plays the input or stale data.
    static void clearOutputs(ProcessData& data);
    // The host's channel pointer, or null when the bus, its list or the channel is missing.
    static Sample32* channelOf(const AudioBusBuffers& bus, int32 channel);

private:
    // The host's left and right input channels (right = left for a mono
    // bus; null where the host gives none).
    static void inputChannels(const ProcessData& data, const qel::scalar*& left, const qel::scalar*& right);
    // `channel` itself when every sample of it is finite, else `cleaned`
    // holding a copy with those samples set to 0.
    static const qel::scalar* finiteInput(const qel::scalar* channel, std::vector<qel::scalar>& cleaned,
                                          std::size_t n);

    // Set until the first engine block takes it: the smoothing runs once in
    // the life of a processor.
    std::atomic<bool> rampPending{true};
    float lastOutput[2] = {0.0f, 0.0f};
    float rampCoefficient = 0.0f;
    float rampInputGain = 1.0f;
    int32 rampBlocksLeft = 0;
    // Fed to the engine for a missing input channel.
    std::vector<qel::scalar> silence;
    // Copies of input channels that held samples that are not finite.
    std::vector<qel::scalar> cleanedLeft;
    std::vector<qel::scalar> cleanedRight;
    BypassDelay bypassDelay;
    std::vector<float> outputHeads;
};
