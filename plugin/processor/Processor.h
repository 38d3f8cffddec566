#pragma once

#include <atomic>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "plugin/processor/QelDSPElementFactory.h"
#include "plugin/processor/QelVst3Processor.h"

namespace qel {
class Filter;
}

// The product's audio component: the tube-console preamp built from the
// embedded system and UI descriptions, with the product's value transforms,
// the biquad coefficient handlers, the tube-stage table, a warm-up, the
// mono/dual/linked mode switch and the two VU meters.
//
// Mode switch ("Mode"): below 0.33333 mono (linked, right output a copy of
// the left, right meter off; the right chain runs on unheard so that leaving
// mono continues it), above 0.666667 linked stereo, in between dual.
// While linked, every change of a paired control (LinkedControlPairs) also
// sets its partner and is reported to the host for the partner; a move into a
// linked position copies every left value to its right partner and reports
// every paired value. Every processed block reports the two meters.
//
// A block's changes are one change of the whole: a "Mode" that moves the
// switch to another position is applied first, so the values that come with
// it land in the mode they were chosen for, and a pair whose two halves both
// come in that block takes both as given (a preset is never mirrored onto
// itself). A "Mode" that leaves the position as it is (hosts that send every
// value in every block) moves nothing and copies nothing. While linked
// without a move, a pair whose two halves both come in the block ends on one
// value: that of the half that changed (it differs from what the host sent
// for it before and from what its control holds, so neither a constant lane
// nor an echo of a copy counts), the left half's when both or neither did.
// Every value the processor ends on that differs from what the host sent is
// reported. A restored state likewise keeps every value as stored.
//
// Construct with the controller's class id (reference count 1; release()
// deletes): `new Processor(ControllerClassId)`.
//
// Threading: as QelVst3Processor. `linked`, `linkSyncRequested` (and the
// framework's `mono`) are atomics shared by the audio thread and setState.
class Processor : public QelVst3Processor {
public:
    using QelVst3Processor::getState;
    using QelVst3Processor::setState;

    explicit Processor(const Steinberg::FUID& controllerClassId);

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
    // A block's change (audio thread): mode moves and linked partners are written Posted.
    void setParameter(int32 id, float value) override;
    // Applies a block's "Mode" change first, then the others (see above).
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

    tresult notify(Steinberg::Vst::IMessage* message) override;
    Steinberg::uint32 getLatencySamples() override;

    // Blocks the warm-up runs: the integer part of rate * 0.3 / blockSize, plus one.
    static long long warmUpBlockCount(float rate, int64_t blockSize);

    // The element creators this product adds to the engine ("VUMeterFilter").
    static const QelDSPElementFactory::CreatorMap& pluginCreators();
    static qel::Filter* createVUMeterFilter();

    // Which value transform (ControlValueTransforms) goes on which targets
    // (indices into the control's Properties) of which controls (by their
    // Name in the system description).
    struct TransformAssignment {
        std::initializer_list<const char*> controls;
        std::initializer_list<std::size_t> targets;
        float (*transform)(float);
    };
    static std::span<const TransformAssignment> transformAssignments();
    // The biquads that get a coefficient handler, as (graph, element).
    static std::span<const std::pair<const char*, const char*>> rbjBiquadElements();

    int32 getVuLeftId() const { return vuLeftId; }
    int32 getVuRightId() const { return vuRightId; }
    bool isLinked() const { return linked.load(); }

protected:
    ~Processor() override;

    int32 getRampBlocks() override;

private:
    // What the block being applied carries for one parameter id (audio thread).
    struct BlockEntry {
        bool given = false;    // the block changes this parameter
        bool replaced = false; // a half that yields to its partner's value
        bool mirrored = false; // its value was copied to its partner
        double value = 0.0;    // the value applied (clamped)
        double sent = 0.0;     // the value as the host sent it (clamped)
    };

    // Sets the flags for a mode value and, in a linked position with
    // `copyPairs`, copies every left value to its right partner, written
    // along `path`.
    void applyMode(float value, ControlWrite path, bool copyPairs);
    void setClassicPop(float value);
    // The mode id and every paired id's partner, by parameter id (main thread).
    void prepareLinking();
    // Records the last value of each of the block's changes by id.
    void gatherBlockChanges(Steinberg::Vst::IParameterChanges* changes);
    // While linked: each pair given whole ends on one value.
    void resolveEchoes();
    // Whether a half given in this block changed (see the class comment).
    bool halfChanged(int32 id, const BlockEntry& entry) const;
    // Whether a block's "Mode" value moves the switch to another position.
    bool movesMode(float value) const;
    // Keeps what the host sent in this block for the next one.
    void rememberSent();
    BlockEntry* blockEntry(int32 id);
    int32 partnerIdOf(int32 id) const;

    int32 vuLeftId = -1;
    int32 vuRightId = -1;
    int32 modeId = -1;
    std::atomic<bool> linked{false};
    std::atomic<bool> linkSyncRequested{false};
    // Sized on the main thread when the engine is configured; the audio
    // thread only overwrites entries.
    std::vector<BlockEntry> blockEntries;
    std::vector<int32> partnerIds;
    // By parameter id: the left half of its pair; what the host last sent
    // for it in an earlier block (NaN before it sent anything).
    std::vector<bool> leftHalves;
    std::vector<double> lastSent;
    // Audio thread: the framework is applying this block's changes, and
    // whether its "Mode" change went first.
    bool applyingBlock = false;
    bool modeTakenFirst = false;
};
