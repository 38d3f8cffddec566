#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/ui/UIPanel.h"
#include "platform/gui/CControl.h"
#include "platform/gui/CControlListener.h"
#include "platform/gui/CViewContainer.h"
#include "platform/vst3/VSTGUIEditor.h"
#include "plugin/controller/QelEditorController.h"

// A region of the window with a tooltip text: left, right, top and bottom
// edges in window pixels.
struct Tooltip {
    double left = 0;
    double right = 0;
    double top = 0;
    double bottom = 0;
    std::string text;
};

// The framework's editor window, built from the UI description its
// controller read: the first panel's background image, and on it one view
// per UI control of that panel at the control's rectangle, bound to the
// parameter of the same id (the view's tag).
//
// Values flow both ways. A user edit goes to the controller
// (setParamNormalized, which shows it in every open editor) and to the host
// (performEdit), bracketed by beginEdit/endEdit from the view. Values the
// controller receives come in through setControlValue: a control's view
// takes them at once, except the UI-only controls (meters, donate button),
// whose values are kept pending in their UI control record (its value
// hand-off) and moved into the views by the timer, so that meter values never
// redraw faster than the timer runs (50 ms until a product changes it).
// The record is shared by every editor of the controller; each editor keeps
// the serial number of the last value it drew, so two open editors both
// draw every value (the latest between two of their ticks).
//
// The window exists between open and close (the host's attach and
// removal); values that arrive while it is closed are dropped, and opening
// shows the controller's current values. Controls with a negative tag (the
// donate button) are never sent to the host.
//
// Products derive from it and fill the hooks: createPresetsManager (an
// extra view above the controls), createVersionTooltip.
//
// Threading: everything, setControlValue included, on the host's main
// thread, the thread that opened the window (VST3 hosts call the
// controller there); debug builds check setControlValue. No exception
// leaves a host-facing call or a view callback.
class QelVst3Editor : public Steinberg::Vst::VSTGUIEditor, public VSTGUI::CControlListener {
public:
    using int32 = Steinberg::int32;
    using tresult = Steinberg::tresult;
    using ViewMap = std::map<int32, VSTGUI::CControl*>;

    static constexpr int32 initialTimerPeriod = 50;

    // The view rectangle is the size of the bundle image "background.png"
    // (empty when it cannot be loaded).
    explicit QelVst3Editor(QelEditorController* controller);

    // --- Hooks ------------------------------------------------------------------------------
    // Moves raised pending values of UI-only controls into their views (timer).
    virtual void updatePendingValues();
    // One view per UI control, by id (see the .cpp for the kinds). The map
    // holds the creator's reference of every view. Throws QELException
    // "Invalid ControlType <type>" for a kind it does not know, after
    // releasing what it made.
    virtual ViewMap createControls(const qel::ui::UIControlList& controls);
    // The first panel's container with its views; fills `views` and `viewsById`.
    virtual VSTGUI::CViewContainer* createPanelView();
    // An extra view laid over the controls; none here.
    virtual VSTGUI::CView* createPresetsManager();
    // Switches tooltips on and places the version tooltip's region.
    virtual void addTooltips();
    // None here.
    virtual std::shared_ptr<Tooltip> createVersionTooltip();

    // Sets every view of `views`, in order, to the value at its position and
    // hands it on as one edit gesture (beginEdit, valueChanged, endEdit), as
    // a user's edits would be: a preset load. Values beyond the views are
    // ignored.
    virtual void applyValues(const std::vector<float>& values);

    // A value the controller received for parameter `id` (see above). Main
    // thread only.
    virtual void setControlValue(int32 id, double value);

    // --- Window --------------------------------------------------------------------------------
    // Builds the window (false when it is open already, the controller has
    // no panel, or building fails: then nothing is left behind).
    bool open(void* parent, const VSTGUI::PlatformType& platformType) override;
    // Releases the frame and every view, and empties the lists and maps.
    void close() override;
    // The timer's tick: pending values, then the frame's idle redraw.
    VSTGUI::CMessageResult notify(VSTGUI::CBaseObject* sender, VSTGUI::IdStringPtr message) override;

    tresult onSize(Steinberg::ViewRect* newSize) override;
    tresult canResize() override { return Steinberg::kResultFalse; }
    tresult checkSizeConstraint(Steinberg::ViewRect*) override { return Steinberg::kResultFalse; }

    // --- Views' listener -----------------------------------------------------------------------
    void valueChanged(VSTGUI::CControl* control) override;
    int32 controlModifierClicked(VSTGUI::CControl*, VSTGUI::CButtonState) override { return 0; }
    void controlBeginEdit(VSTGUI::CControl* control) override;
    void controlEndEdit(VSTGUI::CControl* control) override;

    // The parameter under a window point: the tag of the first view of
    // `views` whose mouseable area holds it (kResultOk), else kResultFalse.
    // Views without a parameter (negative tags) are passed over.
    tresult findParameter(int32 xPos, int32 yPos, Steinberg::Vst::ParamID& resultTag);
    // The editor adds nothing to context menus: kResultFalse.
    tresult executeMenuItem(int32 tag);

    QelEditorController* getQelController() const { return qelController; }
    // The panel's views in UI description order (valid while open).
    std::vector<VSTGUI::CControl*>& getViews() { return views; }
    VSTGUI::CControl* getViewById(int32 id) const;

protected:
    ~QelVst3Editor() override;

    // Sends a value to the controller and the host as one edit gesture
    // (beginEdit, setParamNormalized, performEdit, endEdit); for values the
    // editor sets itself rather than the user's gesture.
    void sendEdit(VSTGUI::CControl* control);
    // One value of applyValues: the view takes it, then the edit gesture.
    void applyValue(VSTGUI::CControl* view, float value);

    QelEditorController* qelController;
    std::vector<VSTGUI::CControl*> views;
    ViewMap viewsById;
    std::map<int32, std::shared_ptr<qel::ui::UIControl>> uiControlsById;
    std::map<std::string, std::shared_ptr<qel::ui::UIControl>> uiControlsByName;

private:
    void forgetWindowState();

    // Per UI-only control id: the serial number of the last pending value
    // this editor drew (UIControl::takePendingValue).
    std::map<int32, std::uint64_t> drawnSerials;
    // The thread that opened the window, for the debug check.
    std::thread::id windowThread;
};
