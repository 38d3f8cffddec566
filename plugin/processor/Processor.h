#pragma once

#include <atomic>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "plugin/processor/LinkedValues.h"
#include "plugin/processor/QelDSPElementFactory.h"
#include "plugin/processor/QelVst3Processor.h"

namespace qel {
class Control;
class Filter;
} // namespace qel

// The product's audio component: the tube-console preamp built from the
// embedded system and UI descriptions, with the product's value transforms,
// the biquad coefficient handlers, the tube-stage table, a warm-up, the
// mono/dual/linked mode switch and the two VU meters.
//
// Mode switch ("Mode"): below 0.33333 mono (linked, right output a copy of
// the left, right meter off; the right chain runs on unheard so that leaving
// mono continues it), above 0.666667 linked stereo, in between dual. What a
// block's values become in each position, and what the host is told of them,
// is LinkedValues': the processor hands it the block's values and its
// controls, and reports what it owes after the two meters, which every
// processed block reports; a bypassed block reports what the linking owes
// without the meters.
//
// Construct with the controller's class id (reference count 1; release()
// deletes): `new Processor(ControllerClassId)`.
//
// Threading: as QelVst3Processor. The mode's position (LinkedValues and the
// framework's `mono`) is atomic, shared by the audio thread and setState.
class Processor : public QelVst3Processor {
public:
    using QelVst3Processor::getState;
    using QelVst3Processor::setState;

    explicit Processor(const Steinberg::FUID& controllerClassId);

    // Each ends the stream a host's reaction to the plug-in may follow
    // (LinkedValues::streamEnded), marked after the base has taken it: a
    // deactivation (and the activation after it), processing stopped, an
    // accepted set-up. The base's answers.
    tresult setActive(Steinberg::TBool state) override;
    tresult setProcessing(Steinberg::TBool state) override;
    tresult setupProcessing(Steinberg::Vst::ProcessSetup& setup) override;

    // Hooks of the framework.
    std::shared_ptr<qel::PluginDSPElementFactory> createElementFactory() override;
    std::shared_ptr<Bytes> getSystemDescription() override;
    std::shared_ptr<Bytes> getUIDescription() override;
    // Silence through the engine (31 blocks of 480 samples at 48 kHz with a
    // fresh driver), classic pop held at 0 meanwhile and set to 1 afterwards.
    void warmUp() override;
    // Installs the value transforms (ControlValueTransforms) on the targets.
    void initControls() override;
    // Meter ids, coefficient handlers, tube-stage table.
    void configureGraph() override;
    // The block's changes as LinkedValues makes them, written Posted.
    bool processParameterChanges(Steinberg::Vst::ProcessData& data) override;
    bool processOutputParameterChanges(Steinberg::Vst::ProcessData& data) override;
    // SettleSamples at every rate.
    int64_t getSettleSamples() override;
    // The samples the warm-up runs (31 blocks of 480), which the DC blockers
    // need to settle on the tube stage's idle level.
    static constexpr int64_t SettleSamples = 31 * 480;
    // A stored entry is applied without mirroring, Immediate (main thread);
    // stateRestored then sets the mode's flags once, copying nothing.
    void restoreParameter(int32 id, float value) override;
    void stateRestored() override;
    // A right value that waits for the mono crossfade is saved as the host
    // was told it.
    float savedValue(const qel::Control& control) override;

    Steinberg::uint32 getLatencySamples() override;

    // Blocks the warm-up runs: the integer part of rate * 0.3 / blockSize, plus one.
    static long long warmUpBlockCount(float rate, int64_t blockSize);

    // The element creators this product adds to the engine ("VUMeterFilter").
    static const QelDSPElementFactory::CreatorMap& pluginCreators();
    static qel::Filter* createVUMeterFilter();

    // A control's target by name: its property, in the graph named, or in
    // any of the control's graphs where graph is null. Names do not move
    // when the description gains a target, as positions do.
    struct TransformTarget {
        const char* property;
        const char* graph = nullptr;
    };
    // Which value transform (ControlValueTransforms) goes on which targets
    // of which controls (by their Name in the system description).
    struct TransformAssignment {
        std::initializer_list<const char*> controls;
        std::initializer_list<TransformTarget> targets;
        float (*transform)(float);
    };
    static std::span<const TransformAssignment> transformAssignments();
    // The biquads that get a coefficient handler, as (graph, element).
    static std::span<const std::pair<const char*, const char*>> rbjBiquadElements();

    int32 getVuLeftId() const { return vuLeftId; }
    int32 getVuRightId() const { return vuRightId; }
    bool isLinked() const { return linking.linked(); }

protected:
    ~Processor() override;

    int32 getRampBlocks() override;
    // Entering mono, right values wait until the right output is the left
    // one alone: the engine stops there for them, wherever the block ends.
    int32 pauseAt(int32 numSamples) override;
    void paused() override;

private:
    void setClassicPop(float value);
    // The parameter ids of the mode and the pairs (main thread).
    void prepareLinking();
    // The meters and then what the linking owes; `measured` reads the
    // meters from the engine's last block (only under the activation hold,
    // which keeps its buffers in place), else sends them as last measured.
    void report(Steinberg::Vst::IParameterChanges* reports, bool measured);

    int32 vuLeftId = -1;
    int32 vuRightId = -1;
    // The meters as last measured, for a bypassed block, which reports
    // before it may touch the engine's buffers.
    std::atomic<float> meterLeft{0.0f};
    std::atomic<float> meterRight{0.0f};
    LinkedValues linking;
    // Whether the host activated it (written by setActive).
    std::atomic<bool> active{false};
};
