#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/Types.h"
#include "platform/vst3/IAudioProcessor.h"
#include "plugin/processor/BlockHooks.h"
#include "plugin/processor/BypassDelay.h"
#include "plugin/processor/Crossfade.h"

namespace qel {
class Driver;
}

// The framework's share of the audio blocks of a VST3 component: it runs the
// engine on a block, calling the component's block hooks (BlockHooks) in
// their order (getRampBlocks once, getInputs, copyOutputs, applyRamp), and
// keeps what lives from block to block: the start-up fade, the silent and
// cleaned engine inputs, the bypass delay and the first samples of the system
// outputs after the last engine block that succeeded. The component owns the
// runner; the framework's defaults of the getInputs and applyRamp hooks, and
// of the component's own bypass (QelVst3Processor::processBypass, which is
// no block hook), do their work here.
//
// Start-up fade: the output of the first engine blocks after construction,
// and again after every restart, is multiplied by a raised-cosine gain that
// rises from 0 to 1 over a fixed time: getRampBlocks() blocks of 512 samples
// at 48 kHz, as many samples at other rates in proportion. The gain of a
// sample depends only on how many engine samples came before it, never on
// how the host cuts them into blocks, and its slope is so gentle that the
// fade adds no step to the signal's own.
//
// Bypass: the engine runs in every block, bypassed or not, so that leaving
// the bypass continues a live signal; while bypassed its output is replaced
// by the input delayed by the latency, and the two are crossfaded over
// SwitchSeconds at each switch. Outside the crossfade the bypassed output is
// the delayed input bit for bit, and the processed output exactly what a
// processor never bypassed gives. A bypassed block neither starts nor
// advances the start-up fade: the engine's share keeps the fade's gain where
// it stands (0 before the first processed block). A restart empties the bypass
// delay and settles its crossfade, unless a set-up for longer blocks came
// before it (prepare with streamGoesOn): a host that meets a block longer
// than it set up for may set up again in the middle of a stream, and the
// bypassed signal and its crossfade go on. A set-up of an active component
// for another block size at the same rate restarts nothing (resizeBlocks):
// everything goes on.
//
// Mono: while the component reports mono, the right output is the left
// system output; each change is crossfaded over SwitchSeconds as well. The
// component learns where in a block the move into mono ends
// (samplesUntilRightHidden) and may have the engine stop there (pauseAt).
//
// Threading: prepare on the main thread while no block runs; everything else
// on the audio thread, where nothing here allocates or waits, and a block
// whose engine run fails is caught and silenced.
class BlockRunner {
public:
    using InputList = BlockHooks::InputList;
    using int32 = Steinberg::int32;
    using ProcessData = Steinberg::Vst::ProcessData;
    using AudioBusBuffers = Steinberg::Vst::AudioBusBuffers;
    using Sample32 = Steinberg::Vst::Sample32;

    // The length of the crossfades at a bypass or mono switch.
    static constexpr double SwitchSeconds = 0.01;

    // Sizes the silent and cleaned inputs and the delayed input for blocks
    // of up to maxBlockSize samples (none for a size below 1), the record of
    // the first samples of `systemOutputs` outputs, a bypass delay of
    // `latency` samples and the crossfades for `rate`. The bypass delay
    // starts empty and its crossfade settled, unless `streamGoesOn` at the
    // rate and latency of the last prepare: then both go on as they stand,
    // through the next restart too.
    void prepare(int64_t maxBlockSize, std::size_t systemOutputs, std::size_t latency, double rate,
                 bool streamGoesOn = false);
    // Sizes the silent and cleaned inputs and the delayed input for blocks
    // of up to maxBlockSize samples, as prepare does, and nothing else: the
    // bypass delay, the crossfades, the fade and the output heads go on as
    // they stand (main thread, while no block runs). The buffers are made
    // anew at that size (a failure keeps the old ones), so shorter blocks
    // give back the memory of longer ones.
    void resizeBlocks(int64_t maxBlockSize);
    // The bypass delay's length, as the last prepare gave it (main thread).
    std::size_t getLatency() const { return bypassDelay.getLength(); }

    // Main thread, any time: the next block starts as the first one after
    // construction did (fade, bypass delay, output heads), with nothing kept
    // from the blocks before; only a prepare for a stream that goes on,
    // since the last request, keeps the bypass delay and its crossfade.
    void requestRestart();
    // Audio thread, first thing in every block with buses: carries out a
    // requested restart.
    void beginBlock();

    // One engine block: takes the start of the fade on the first one that is
    // not bypassed, runs the driver on the hooks' inputs, copies and fades
    // the outputs through the hooks and records the output heads. Where the
    // hooks ask for a pause inside the block (buses of at most two channels), the
    // driver runs up to it, the hooks write their controls, and it runs the
    // rest: the engine gives the same samples however a block is cut. A block
    // the engine cannot or does not run (no driver among them) leaves every
    // output channel zeroed.
    void run(BlockHooks& hooks, const std::shared_ptr<qel::Driver>& driver, ProcessData& data, bool bypassed);

    // The input of every block, before the engine may overwrite it: into the
    // bypass delay and, while the bypass is on or crossfading, out of it
    // into the delayed input that bypass mixes. Call it first in a block.
    void hear(const ProcessData& data, bool bypassed);
    // Whether this block's output needs bypass (bypassed or crossfading).
    bool needsBypass(bool bypassed) const;
    // Whether the right output is the left system output alone, its fade
    // over. Any thread: the parameter hook reads it before a block, while a
    // set-up on another thread may be preparing the runner.
    bool rightOutputHidden() const { return rightHidden.load(); }
    // With the component's mono state for the block: the samples after which
    // the right output is the left system output alone (0: already), or -1.
    int64_t samplesUntilRightHidden(bool mono) const { return mono ? monoFade.samplesToA() : -1; }
    // Whether hear put this block's delayed input aside for bypass to mix.
    bool hasDelayedInput() const { return delayedReady; }
    // The delayed input to the output, crossfaded with the engine's output
    // that run left there: channel by channel, a mono input to both. Without
    // the delayed input put aside (hasDelayedInput), a bypassed block's input
    // is delayed whole into the output, in place. Follows the bypass state
    // hear was given, so that a bypass switched during the block (setState)
    // takes effect in the next one.
    void bypass(ProcessData& data);
    // The right output from the left system output (mono) or the right one,
    // crossfaded at a change.
    void joinRight(const qel::scalar* left, const qel::scalar* right, Sample32* out, bool mono, std::size_t n);
    // Fills the two engine inputs for this block: a missing channel reads as
    // silence, a missing right channel as the left one, and a channel holding
    // a sample that is not finite is handed on as a copy in which such
    // samples are 0. Throws when silence is needed for a block longer than
    // prepare allowed for.
    void fillInputs(const ProcessData& data, InputList& inputs);
    // The fade, in place, on `count` channels of numSamples samples that
    // follow the engine samples faded so far.
    void smooth(int32 numSamples, Sample32** channels, int32 count) const;
    // The fade's gain for the engine sample at `position` from its start,
    // over `length` samples.
    static float fadeGain(int64_t position, int64_t length);
    // The fade's length in samples at `rate` for `blocks` reference blocks.
    static int64_t fadeLength(int32 blocks, double rate);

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
    // A bypassed block's engine output (the first two channels) times the
    // start-up fade's gain where it stands.
    static void holdFade(float gain, int32 numSamples, AudioBusBuffers& out);
    // The engine on the block: whole, or in two runs around the hooks'
    // pause; the output heads after the first.
    void runEngine(BlockHooks& hooks, const std::shared_ptr<qel::Driver>& driver, ProcessData& data);
    void recordHeads(const std::shared_ptr<qel::Driver>& driver);
    // `channel` itself when every sample of it is finite, else `cleaned`
    // holding a copy with those samples set to 0.
    static const qel::scalar* finiteInput(const qel::scalar* channel, std::vector<qel::scalar>& cleaned,
                                          std::size_t n);

    // Set until the first engine block takes it: the fade runs once in the
    // life of a processor, and again after every restart.
    std::atomic<bool> rampPending{true};
    std::atomic<bool> restartPending{false};
    // Whether the requested restart empties the bypass delay and settles its crossfade.
    std::atomic<bool> clearDelayPending{false};
    // Whether the last prepare kept the bypass delay for the next restart,
    // and the rate it was prepared for (main thread).
    bool delayKept = false;
    double preparedRate = 0.0;
    // Engine samples faded so far and the fade's length; the fade is over
    // once the position reaches the length.
    int64_t fadePosition = 0;
    int64_t fadeSamples = 0;
    // Fed to the engine for a missing input channel.
    std::vector<qel::scalar> silence;
    // Copies of input channels that held samples that are not finite.
    std::vector<qel::scalar> cleanedLeft;
    std::vector<qel::scalar> cleanedRight;
    BypassDelay bypassDelay;
    // The delayed input of this block, left and right.
    std::vector<qel::scalar> delayedLeft;
    std::vector<qel::scalar> delayedRight;
    // Whether hear put this block's delayed input there.
    bool delayedReady = false;
    // The bypass state of this block, as hear was given it.
    bool blockBypassed = false;
    // From the delayed input (A) to the engine's output (B).
    Crossfade bypassFade;
    // From the left system output (A) to the right one (B).
    Crossfade monoFade;
    // Whether monoFade is settled on A, as its last change left it.
    std::atomic<bool> rightHidden{true};
    std::vector<float> outputHeads;
};
