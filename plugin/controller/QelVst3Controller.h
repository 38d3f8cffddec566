#pragma once

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/ui/UIConfigParser.h"
#include "platform/vst3/EditControllerEx1.h"
#include "plugin/controller/QelEditorController.h"
#include "plugin/processor/ParameterLayout.h"

class QelVst3Editor;

// The reusable half of a plug-in's VST3 edit controller. It reads a UI
// description into the ParameterLayout the processor reads too, and
// publishes its parameters: one per UI control (all panels, document order;
// the parameter id is the control's index within its panel, its title the
// control's name, its default the control's value, read-only for ReadOnly
// controls, automatable otherwise), then "Bypass" with the id after the last
// UI control. Everything lies in the root unit "Root". A description whose
// parameters share an id or a name is refused (initialize, getLoadError).
//
// It follows the processor: setComponentState reads the processor's state
// stream (int32 count, then int32 id / float32 value entries, little-endian)
// into the parameters. A host that loads a preset file may not read the
// parameters back afterwards; it is asked to (restartComponent with
// kParamValuesChanged) once it has left the state load, at its next
// setParamNormalized, and only when the state changed a value and the host has
// read none since. Asking from inside setComponentState would hang hosts that
// hold a lock of their own around the load and take it again in
// restartComponent (Ardour 7.3), and so would asking while such a host
// re-reads the values inside that lock, setting some of them in between. Every
// value the host sets is handed on to the attached editors
// (QelVst3Editor::setControlValue), which is also how the meter values reach
// the screen; bypass is not shown by any editor.
//
// Editors are listed from their attachment to their removal; a view that is
// destroyed while still attached is dropped as well (EditorView reports it),
// so no call ever reaches a dead editor.
//
// The editors reach it through QelEditorController alone.
//
// Threading: every call comes on the host's main thread, as VST3 asks of
// hosts, and no lock is taken: the editor list is attached to, walked and
// removed from on that thread alone (the thread that attached the first
// editor), which debug builds check. No exception leaves a host-facing call.
class QelVst3Controller : public Steinberg::Vst::EditControllerEx1, public QelEditorController {
public:
    using tresult = Steinberg::tresult;
    using int32 = Steinberg::int32;
    using Bytes = std::vector<char>;

    QelVst3Controller();

    // The panels read at initialize (shared with the editors, which write the
    // pending values of UI-only controls); null before initialize.
    std::shared_ptr<qel::ui::UIPanelList> getPanels() override;
    // The current preset's name, kept in memory only (never in the host's state).
    void setPresetName(const std::string& name) override;
    std::string getPresetName() override;
    // The UI description document. The default reads the development file
    // named by QEL_DEV_UI_DESCRIPTION; products return their embedded copy.
    virtual std::shared_ptr<Bytes> getUIDescription();

    // The id of the "Bypass" parameter (the number of UI controls), or -1
    // before a successful initialize.
    int32 getBypassId() const { return bypassId; }
    // The parameters published; null before a successful initialize.
    const std::shared_ptr<const ParameterLayout>& getParameterLayout() const override { return layout; }
    // Why the last initialize could not read the UI description (empty after success).
    const std::string& getLoadError() const { return loadError; }

    // --- Host calls ----------------------------------------------------------------------

    // "UpdateDelay" asks the host to read the processor's latency again
    // (restartComponent with kLatencyChanged); other texts are ignored. kResultOk.
    tresult receiveText(const Steinberg::char8* text) override;
    // kResultFalse when a host context is already kept, and when the UI
    // description cannot be read (then no unit and no parameter exist, and the
    // context stays kept, so a further initialize is refused as well).
    tresult initialize(Steinberg::FUnknown* context) override;
    // Forgets the editors, then drops parameters, units, handler, context and peer.
    tresult terminate() override;
    // Null stream: kResultOk, nothing changes. A stream that ends inside the
    // count or an entry: kResultFalse, with the entries before it applied.
    // Entries with a negative id (engine controls without a host parameter)
    // and entries whose value is not finite are skipped.
    tresult setComponentState(Steinberg::IBStream* state) override;
    // kNotImplemented: the controller keeps no state of its own.
    tresult setState(Steinberg::IBStream* state) override;
    tresult getState(Steinberg::IBStream* state) override;
    // Stores the value (clamped to 0..1): kResultOk, or kResultFalse when no
    // parameter has the id; then, unless the id is the bypass, tells every
    // attached editor, even when no parameter has the id. A value that is not
    // finite is refused (kInvalidArgument) and reaches nobody.
    tresult setParamNormalized(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value) override;
    // The host reads a value (so it reads what a state changed).
    Steinberg::Vst::ParamValue getParamNormalized(Steinberg::Vst::ParamID id) override;
    // setParamNormalized for a value that comes from the plug-in's own side
    // (an editor's edit, the component state) rather than from the host;
    // isSettingOwnValue() is true while it runs.
    tresult setOwnParamNormalized(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value) override;
    bool isSettingOwnValue() const { return settingOwnValue; }
    // A parameter's value (0 for an unknown id), read without counting as the host's read.
    Steinberg::Vst::ParamValue valueOf(Steinberg::Vst::ParamID id);
    // This controller itself.
    Steinberg::Vst::EditController* getEditController() override { return this; }
    // For exactly "editor" a new editor view bound to this controller (the
    // framework's QelVst3Editor here; products make their own); null for
    // any other name, or when none can be made.
    Steinberg::IPlugView* createView(Steinberg::FIDString name) override;

    // Lists the view when it is a QelVst3Editor; other views are ignored.
    void editorAttached(Steinberg::Vst::EditorView* view) override;
    // Drops the first entry for this view. Compares the pointer only: the
    // view may already be partly destroyed.
    void editorRemoved(Steinberg::Vst::EditorView* view) override;

    // The number of editors attached now.
    std::size_t getAttachedEditorCount() const { return editors.size(); }

protected:
    ~QelVst3Controller() override;

    std::shared_ptr<const ParameterLayout> layout;
    std::shared_ptr<qel::ui::UIPanelList> panels;
    int32 bypassId = -1;

private:
    struct AttachedEditor {
        Steinberg::Vst::EditorView* view; // identity, never called through
        QelVst3Editor* editor;
    };

    void buildParameters();

    // True on the thread the editor list belongs to (for the debug checks).
    bool onEditorThread() const;

    // Asks the host to read the values a state changed, when it has not yet.
    void askForUnreadValues();

    std::vector<AttachedEditor> editors;
    // The last component state changed a value, and the host has read none since.
    bool stateUnread = false;
    std::thread::id editorThread;
    bool settingOwnValue = false;
    std::string presetName;
    std::string loadError;
};
