#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/Types.h"
#include "engine/core/ValueHandOff.h"
#include "engine/ui/UIConfigParser.h"
#include "platform/vst3/AudioEffect.h"
#include "platform/vst3/IParameterChanges.h"
#include "plugin/processor/BlockHooks.h"
#include "plugin/processor/BlockRunner.h"
#include "plugin/processor/ParameterLayout.h"

namespace qel {
class Control;
class Driver;
class Logger;
class PluginComponentFactory;
class PluginDSPElementFactory;
} // namespace qel

// The reusable half of a plug-in's VST3 audio component: it builds the engine
// from a system description, numbers the host parameters from a UI
// description and maps them to engine controls, processes audio blocks (with
// bypass and a start-up fade of the output), and reads and writes the
// plug-in state. A product derives from it and fills in the hooks.
//
// Parameter ids (ParameterLayout, which the controller reads too): a UI
// control's id is its index within its panel; the bypass parameter's id is
// the number of UI controls over all panels; a description in which two
// parameters share an id or a name is refused. An engine control takes the id
// of the UI control whose name equals its display name,
// otherwise -(its index in the description + 2), which host parameter
// changes never reach.
//
// State stream (ComponentState): every engine control in description order,
// then the bypass parameter with 1.0 or 0.0. The block's own work (the engine
// run, the start-up fade, the engine inputs, the bypass delay) is the
// BlockRunner's, which the processor owns and which reaches it only through
// the block hooks (BlockHooks) it implements.
//
// Threading: process (and through it processParameterChanges, setParameter,
// getInputs, processBypass, copyOutputs, applyRamp and
// processOutputParameterChanges) runs on the host's audio thread; every other
// call on the host's main thread, setParameter too when restoreParameter
// keeps its default. setState may run while a block is being processed: it
// reaches the engine only through the controls, which guard their values
// themselves. Every control write names its path (ControlWrite): the audio
// thread posts, so that it never waits for a main thread holding a control.
// setActive and setupProcessing may come while another thread processes:
// what they change that blocks use (the engine's restart and sizes, the
// block runner's buffers) is changed while no block runs, and a block that
// would start meanwhile plays silence rather than wait for them.
// The maps, panels, controls and bypassId are written only by initialize,
// before the host processes. No exception leaves a host-facing call; the
// framework's share of process allocates nothing.
class QelVst3Processor : public Steinberg::Vst::AudioEffect, private BlockHooks {
public:
    using tresult = Steinberg::tresult;
    using int32 = Steinberg::int32;
    using ControlPtr = std::shared_ptr<qel::Control>;
    using ControlList = std::vector<ControlPtr>;
    using InputList = BlockHooks::InputList;
    using Bytes = std::vector<char>;

    // How a control write reaches the engine; the writer names the path its
    // thread needs.
    enum class ControlWrite {
        // The audio thread, inside process: the value is stored and converted
        // by the engine's next block; never waits, also not while the main
        // thread holds the control (setState).
        Posted,
        // The main thread: the value is stored and converted at once
        // (Control::setValue), waiting only while a block hands the control on.
        Immediate,
    };

    // The controller class the component reports to the host.
    explicit QelVst3Processor(const Steinberg::FUID& controllerClassId);

    // --- Component and audio-processor calls -------------------------------------

    tresult receiveText(const Steinberg::char8* text) override;
    // Builds the engine. kResultFalse when a host context is already kept;
    // kResultFalse too when the engine cannot be built (buses and host context
    // stay; every block then outputs silence).
    tresult initialize(Steinberg::FUnknown* context) override;
    // Removes the buses, releases the host context and the peer; the engine stays.
    tresult terminate() override;
    // null: kInvalidArgument; "TextMessage" goes to receiveText; else kResultFalse.
    tresult notify(Steinberg::Vst::IMessage* message) override;
    // Lifts (true) or sets (false) the engine's suspension; kResultOk. An
    // activation of an inactive processor (the first one too) is a clean
    // start: every element's history is cleared and the engine settles on
    // getSettleSamples() of silence, on this (the main) thread while no
    // block runs, and the next block starts the output fade and the bypass
    // delay afresh, so the processor then sounds exactly as a new one with
    // the same parameters. Parameters, mode and bypass are kept. An
    // activation of an active processor changes nothing.
    tresult setActive(Steinberg::TBool state) override;
    // Entries whose value is not finite are passed over; the others are
    // clamped into [0, 1] (normalizedValue).
    tresult setState(Steinberg::IBStream* state) override;
    // Writes no value outside [0, 1].
    tresult getState(Steinberg::IBStream* state) override;
    tresult setBusArrangements(Steinberg::Vst::SpeakerArrangement* inputs, int32 numIns,
                               Steinberg::Vst::SpeakerArrangement* outputs, int32 numOuts) override;
    // kResultTrue for 32-bit samples only.
    tresult canProcessSampleSize(int32 symbolicSampleSize) override;
    Steinberg::uint32 getLatencySamples() override;
    // kResultFalse for 64-bit samples; kInvalidArgument, changing nothing,
    // for a rate that is not finite or not in (0, MaxSampleRate], and when
    // the engine refuses the block size or the rate. A set-up while the
    // processor is active (hosts should deactivate first; some do not) that
    // keeps the rate and the latency and changes the block size carries the
    // stream on: the output is what it would have been with the larger of
    // the two block sizes set up from the start. One that changes the rate
    // or the latency restarts it as a deactivation and an activation around
    // the set-up would; one that changes nothing changes nothing. A set-up
    // of an inactive processor for longer blocks at the same rate keeps the
    // bypass delay and its crossfade through the next activation: the host
    // goes on with its stream. A refused set-up changes nothing, on every
    // path: the processor plays on as it was set up before. Memory the
    // engine holds for blocks longer than the size in force is given back
    // by a set-up of an inactive processor and by every restart (a new rate
    // or latency, an activation); an active set-up for shorter blocks at the
    // same rate keeps it until then, as the stream it carries on lives in it.
    tresult setupProcessing(Steinberg::Vst::ProcessSetup& setup) override;
    // The highest sample rate a set-up may ask for, in Hz: the highest that
    // audio interfaces offer.
    static constexpr double MaxSampleRate = 768000.0;
    tresult process(Steinberg::Vst::ProcessData& data) override;

    // --- Hooks -----------------------------------------------------------------------

    // Writes the maker's name, NUL-terminated, into a buffer of at least 64 bytes.
    virtual bool getVendorString(Steinberg::char8* buffer);
    virtual int32 getVersionNumber();
    // Adds "Stereo In" and "Stereo Out" (stereo, main, default active).
    virtual void createBuses();
    virtual void initHook();
    // An extension of the engine's element registry, or null.
    virtual std::shared_ptr<qel::PluginDSPElementFactory> createElementFactory();
    // An extension of the engine's component registry, or null.
    virtual std::shared_ptr<qel::PluginComponentFactory> createComponentFactory();
    // The system and UI descriptions. Defaults read the development files
    // named by QEL_DEV_SYSTEM_DESCRIPTION / QEL_DEV_UI_DESCRIPTION.
    virtual std::shared_ptr<Bytes> getSystemDescription();
    virtual std::shared_ptr<Bytes> getUIDescription();
    // Runs last in initialize; the default does nothing.
    virtual void warmUp();
    // Installs value transforms; runs after the parameter ids are assigned.
    virtual void initControls();
    // Configures graphs and elements; runs after initControls.
    virtual void configureGraph();
    // A block's change of this parameter: writes the engine control with this
    // id Posted; other ids are ignored. Also reached for each entry of a
    // restored state while restoreParameter keeps its default; those values
    // then reach the engine with its next block as well.
    virtual void setParameter(int32 id, float value);
    // The one way the processor writes a control, along the path given.
    static void writeControl(qel::Control& control, float value, ControlWrite path);
    // A host's normalised value as a control takes it: clamped into [0, 1];
    // false (leave the control as it is) when it is not finite.
    static bool normalizedValue(double value, float& normalized);
    // Never called by the framework.
    virtual void extraHook();
    // Applies the last point of every changed parameter queue, clamped into
    // [0, 1]; a point that is not finite is passed over. false (a missing
    // queue) stops the block. A change whose setParameter fails is dropped;
    // the others still apply.
    virtual bool processParameterChanges(Steinberg::Vst::ProcessData& data);
    // Runs at the end of every block that was not bypassed; default: true.
    virtual bool processOutputParameterChanges(Steinberg::Vst::ProcessData& data);
    // Samples of silence the engine runs after an activation has cleared
    // its history, so that it starts from its resting state; default 0.
    virtual int64_t getSettleSamples();
    // Called after the engine ran on a block that is bypassed or
    // crossfading at a bypass switch: the input, delayed by
    // getLatencySamples(), to the output (channel by channel, a mono input to
    // both channels), crossfaded with the engine's output there. Always true.
    virtual bool processBypass(Steinberg::Vst::ProcessData& data);
    // One entry of a restored state (never the bypass), on the main thread.
    // Default: setParameter. A product that wants the values converted at
    // once writes them Immediate (writeParameter).
    virtual void restoreParameter(int32 id, float value);
    // After the entries of a state stream have been applied (also after a
    // stream that broke off). Default: nothing.
    virtual void stateRestored();
    // The value a saved state holds for a control's entry, on the main
    // thread, possibly while a block runs. Default: the control's value.
    virtual float savedValue(const qel::Control& control);

    // --- Read access ---------------------------------------------------------------

    int32 getBypassId() const { return bypassId; }
    bool isBypassed() const { return bypass.load(); }
    bool isMono() const { return mono.load(); }
    const std::shared_ptr<qel::Driver>& getDriver() const { return driver; }
    // The host parameters of the UI description; null before initialize read it.
    const std::shared_ptr<const ParameterLayout>& getParameterLayout() const { return layout; }
    // First sample of system output `index` after the last engine block that
    // succeeded (0 before any, and for an index the engine does not have).
    // Audio thread.
    float getLastOutputHead(size_t index) const;
    // Whether the right output was the left system output alone at the end
    // of the last block (mono, its crossfade over). Any thread.
    bool isRightOutputHidden() const { return blockRunner.rightOutputHidden(); }
    // The samples of this block after which the right output will be the
    // left system output alone (0: already; -1: not in this block's fade
    // towards mono). Audio thread, before the engine runs.
    int64_t samplesUntilRightHidden() const { return blockRunner.samplesUntilRightHidden(mono.load()); }
    // Why the last initialize could not build the engine (empty after success).
    const std::string& getEngineError() const { return engineError; }

protected:
    ~QelVst3Processor() override;

    // --- Block hooks (BlockHooks): only the block runner calls them; a
    // product may override them.

    // The length of the start-up fade, in blocks of 512 samples at 48 kHz
    // (the same time at every rate and for every host block size).
    int32 getRampBlocks() override;
    // Left and right engine inputs for this block; a missing input channel
    // reads as silence, a missing right channel as the left one. A channel
    // holding a sample that is not finite is handed on as a copy in which
    // such samples are 0.
    std::shared_ptr<InputList> getInputs(Steinberg::Vst::ProcessData& data) override;
    // Copies system outputs 0 and 1 (0 for both while mono) to the output
    // bus; the right channel is crossfaded at a change of mono.
    void copyOutputs(const std::shared_ptr<qel::Driver>& engine, Steinberg::Vst::ProcessData& data) override;
    // The start-up fade, in place, on the first output bus's channels.
    void applyRamp(int32 numSamples, Steinberg::Vst::Sample32** channels, int32 count) override;
    // The engine runs every block whole: 0, and nothing to do.
    int32 pauseAt(int32 numSamples) override;
    void paused() override;

    // Writes the engine control with this parameter id along `path`; other
    // ids are ignored.
    void writeParameter(int32 id, float value, ControlWrite path);

    // The one reading of a block's parameter changes: visit(id, value) for
    // the last point of every queue in the host's order, the value clamped
    // into [0, 1]; an empty queue and a point that cannot be read or is not
    // finite are passed over. false at a missing queue, where the reading
    // stops. Audio thread; allocates nothing.
    template <typename Visit>
    static bool forEachLastValue(Steinberg::Vst::IParameterChanges* changes, Visit&& visit) {
        if (changes == nullptr) return true;
        const int32 count = changes->getParameterCount();
        for (int32 i = 0; i < count; ++i) {
            Steinberg::Vst::IParamValueQueue* queue = changes->getParameterData(i);
            if (queue == nullptr) return false;
            const int32 points = queue->getPointCount();
            if (points <= 0) continue;
            int32 offset = 0;
            Steinberg::Vst::ParamValue value = 0.0;
            float normalized = 0.0f;
            if (queue->getPoint(points - 1, offset, value) != Steinberg::kResultOk ||
                !normalizedValue(value, normalized))
                continue;
            visit(static_cast<int32>(queue->getParameterId()), std::clamp(value, 0.0, 1.0));
        }
        return true;
    }

    // Installs a process-wide logger made with new for this processor
    // (qel::Logger::setInstance, whose refusal passes on; the logger is then
    // deleted). The processor
    // releases it when it is destroyed or its start-up fails; a logger that
    // someone else installed is never released here.
    void installLogger(qel::Logger* logger);

    std::shared_ptr<InputList> inputs;
    std::atomic<bool> mono{false};
    std::shared_ptr<qel::Driver> driver;
    std::shared_ptr<const ParameterLayout> layout;
    std::shared_ptr<qel::ui::UIPanelList> panels;
    std::shared_ptr<ControlList> controls;
    std::unordered_map<int32, ControlPtr> controlsById;
    std::unordered_map<std::string, ControlPtr> controlsByName;
    std::unordered_map<std::string, std::shared_ptr<qel::ui::UIControl>> uiControlsByName;
    std::unordered_map<int32, std::shared_ptr<qel::ui::UIControl>> uiControlsById;
    int32 bypassId = -1;
    std::atomic<bool> bypass{false};

private:
    void buildEngine();
    // Sizes the block runner's buffers for the engine (main thread); the
    // bypass delay keeps its content when `streamGoesOn`.
    void prepareBuffers(bool streamGoesOn = false);
    // A set-up of the running engine for blocks of up to maxBlockSize at
    // the same rate (main thread, holding `activation`): the engine and the
    // block runner make room for them and go on; false, with the block size
    // in force before, when the engine refuses it.
    bool resizeBlocks(int64_t maxBlockSize);
    // A set-up that the engine's restart (or the next activation's) follows
    // (main thread, holding `activation`): the engine takes the block size
    // and the rate and the block runner is prepared for them; false, with
    // the size, the rate and the runner's buffers in force before, when the
    // engine refuses them.
    bool applySetup(int64_t maxBlockSize, float rate, bool streamGoesOn);
    // Where a restart follows (main thread, holding `activation`): the
    // engine's buffers, grown for a larger block size since they were last
    // fitted, are made again for the size in force and the rest is given
    // back. When they cannot be, the engine goes on as it was.
    void releaseSpareBuffers();
    // An activation's clean start, leaving the engine suspended (main
    // thread, holding `activation`): history cleared, the engine settled,
    // the next block starting the fade afresh.
    void restartEngine();
    // Releases the logger this processor installed, if it is still installed.
    void releaseLogger();
    // The installation number of the logger this processor installed; 0: none.
    uint64_t loggerInstallation = 0;

    BlockRunner blockRunner;
    // The largest block size the engine was handed since its buffers were
    // last fitted (a refused one too: graphs before the refusing one took
    // it): what its buffers may hold room for.
    int64_t heldBlockSize = 0;
    std::string engineError;
    // Whether the host has activated the processor (read on the main thread
    // only). Its lock keeps blocks and the main thread's changes to what they
    // use apart: a block holds it from its start to its end, taken without
    // waiting; setActive and setupProcessing wait for it.
    qel::ValueHandOff<bool> activation{false};
};
