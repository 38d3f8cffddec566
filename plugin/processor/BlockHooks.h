#pragma once

#include <memory>
#include <vector>

#include "engine/core/Types.h"
#include "platform/vst3/IAudioProcessor.h"

namespace qel {
class Driver;
}

// What the block runner asks of the component whose blocks it runs: the
// fade's length, the engine inputs, the copy of the engine outputs to the
// host and the fade itself. Nothing else of the component is in its reach, so
// the component owns the runner and the runner never needs the component's
// class.
//
// Threading: every call comes from the block runner on the audio thread,
// once per engine block.
class BlockHooks {
public:
    using InputList = std::vector<const qel::scalar*>;

    virtual ~BlockHooks() = default;

    // The length of the start-up fade in blocks of 512 samples at 48 kHz;
    // asked at the first engine block after construction or a restart.
    virtual Steinberg::int32 getRampBlocks() = 0;
    // The left and right engine inputs for this block.
    virtual std::shared_ptr<InputList> getInputs(Steinberg::Vst::ProcessData& data) = 0;
    // The engine's outputs of this block to the host's output bus.
    virtual void copyOutputs(const std::shared_ptr<qel::Driver>& engine, Steinberg::Vst::ProcessData& data) = 0;
    // The start-up fade, in place, on the first output bus's channels.
    virtual void applyRamp(Steinberg::int32 numSamples, Steinberg::Vst::Sample32** channels,
                           Steinberg::int32 count) = 0;
    // Where in a block of numSamples the engine is to stop for `paused`
    // before it runs the rest (0, or numSamples and more: nowhere). Asked
    // once per engine block, before getInputs.
    virtual Steinberg::int32 pauseAt(Steinberg::int32 numSamples) = 0;
    // The engine has run the block up to pauseAt's sample: what the
    // component writes to its controls now takes effect from there on.
    virtual void paused() = 0;
};
