/*
 * Builds and runs the plug-in's VSTGUI window from the controller's first UI panel, and carries
 * values both ways between the views and the controller. open makes the panel's views
 * (createControls, placed by createPanelView), keeps them in views and viewsById along with the
 * control records by id and by title, then loads each tagged view with the current value; close
 * and forgetWindowState empty those maps before the frame goes. Values from the controller arrive
 * in setControlValue: ordinary controls update their view at once, while UI-only controls store a
 * pending value that the timer (notify, updatePendingValues) paints. Edits run the other way
 * through valueChanged, which sets the controller's own value and passes the edit to the host
 * between controlBeginEdit and controlEndEdit.
 */
#include "plugin/controller/QelVst3Editor.h"

#include <cassert>
#include <cstring>

#include "engine/core/QELException.h"
#include "platform/gui/CAnimKnob.h"
#include "platform/gui/CBitmap.h"
#include "platform/gui/CFrame.h"
#include "platform/gui/CHorizontalSwitch.h"
#include "platform/gui/COnOffButton.h"
#include "platform/gui/CVerticalSwitch.h"
#include "platform/gui/CVSTGUITimer.h"
#include "plugin/controller/DonateButton.h"
#include "plugin/controller/QELRotaryAnimSwitch.h"
#include "plugin/controller/QELVUMeter.h"

using namespace VSTGUI;
using Steinberg::kResultFalse;
using Steinberg::kResultOk;
using Steinberg::ViewRect;
using Steinberg::Vst::ParamID;

namespace {

// The rectangle of the bundle image `name`, (0, 0, 0, 0) when it cannot be loaded.
CRect imageRect(const std::string& name) {
    // adopt takes over the new bitmap's only reference, so the bitmap is released on return.
    const SharedPointer<CBitmap> bitmap = SharedPointer<CBitmap>::adopt(new CBitmap(CResourceDescription(name)));
    return CRect(0, 0, bitmap->getWidth(), bitmap->getHeight());
}

} // namespace

QelVst3Editor::QelVst3Editor(QelEditorController* controller)
    : VSTGUIEditor(controller != nullptr ? controller->getEditController() : nullptr), qelController(controller) {
    // The window starts at the size of background.png, before any panel is built.
    const CRect background = imageRect("background.png");
    ViewRect rect{0, 0, static_cast<int32>(background.getWidth()), static_cast<int32>(background.getHeight())};
    setRect(rect);
    setIdleRate(initialTimerPeriod);
}

QelVst3Editor::~QelVst3Editor() {
    // A host may release the view without removing it first; the views
    // (the preset strip among them) must go while this editor still exists.
    close();
}

// --- Window ------------------------------------------------------------------------------------

bool QelVst3Editor::open(void* parent, const PlatformType& platformType) {
    // A window that is already open is not opened twice.
    if (frame != nullptr) return false;
    CViewContainer* panel = nullptr;
    try {
        // Clears maps that a failed earlier open may have left, and records the thread that
        // setControlValue's debug check expects.
        forgetWindowState();
        windowThread = std::this_thread::get_id();
        if (qelController == nullptr) return false;
        const auto& layout = qelController->getParameterLayout();
        const auto panels = qelController->getPanels();
        // Only the first panel is shown, so it and the layout must exist.
        if (!layout || !panels || panels->empty() || !panels->front()) return false;
        // The layout has refused descriptions that repeat an id or a name.
        for (const ParameterLayout::Parameter& parameter : layout->getParameters()) {
            if (!parameter.control) continue;
            // Parameters without a control record add nothing to either map.
            uiControlsById[parameter.id] = parameter.control;
            uiControlsByName[parameter.title] = parameter.control;
        }

        panel = createPanelView();
        const CRect size(0, 0, panel->getWidth(), panel->getHeight());
        frame = new CFrame(size, this);
        // When the frame is refused, the panel and frame are released and the maps emptied, so the
        // host sees a failed attach.
        if (!frame->open(parent, platformType)) {
            frame->forget();
            frame = nullptr;
            panel->forget();
            forgetWindowState();
            return false;
        }
        // The host is told the panel's size.
        ViewRect rect{0, 0, static_cast<int32>(size.getWidth()), static_cast<int32>(size.getHeight())};
        setRect(rect);
        frame->addView(panel);
        panel = nullptr; // the frame owns it now

        // Each tagged view takes the controller's current value; setControlValue turns UI-only
        // controls into pending values that notify's next timer tick paints.
        for (CControl* view : views) {
            const int32 tag = view->getTag();
            if (tag < 0) continue;
            setControlValue(tag, getController()->getParamNormalized(static_cast<ParamID>(tag)));
        }
        addTooltips();
        return true;
    } catch (...) {
        // Whatever was built goes again; the host sees a refused attachment.
        if (panel != nullptr) panel->forget();
        // Closing the frame releases it together with any panel already added.
        if (frame != nullptr) {
            frame->close();
            frame = nullptr;
        }
        forgetWindowState();
        return false;
    }
}

void QelVst3Editor::close() {
    // The maps go first: nothing may reach a view while the frame releases them.
    forgetWindowState();
    if (frame != nullptr) {
        // frame is null before the close, so setControlValue and notify arriving during it find no
        // window and return.
        CFrame* closing = frame;
        frame = nullptr;
        closing->close();
    }
}

void QelVst3Editor::forgetWindowState() {
    views.clear();
    viewsById.clear();
    uiControlsById.clear();
    uiControlsByName.clear();
    drawnSerials.clear();
}

CMessageResult QelVst3Editor::notify(CBaseObject* sender, IdStringPtr message) {
    if (message == nullptr || std::strcmp(message, CVSTGUITimer::kMsgTimer) != 0) return kMessageUnknown;
    (void)sender;
    try {
        // Pending UI-only values go into their views before idle redraws the dirty ones.
        updatePendingValues();
        if (frame != nullptr) frame->idle();
    } catch (...) {
        // A failed redraw waits for the next tick.
    }
    return kMessageNotified;
}

Steinberg::tresult QelVst3Editor::onSize(ViewRect* newSize) {
    if (newSize == nullptr) return Steinberg::kInvalidArgument;
    // The frame follows the host's size; the rect is recorded even without a window.
    if (frame != nullptr) frame->setSize(newSize->getWidth(), newSize->getHeight());
    setRect(*newSize);
    return kResultOk;
}

// --- Building the panel --------------------------------------------------------------------------

CViewContainer* QelVst3Editor::createPanelView() {
    const auto panels = qelController->getPanels();
    const std::shared_ptr<qel::ui::UIPanel> panelRecord = panels->front();

    const SharedPointer<CBitmap> background =
        SharedPointer<CBitmap>::adopt(new CBitmap(CResourceDescription(panelRecord->background)));
    const CRect size(0, 0, background->getWidth(), background->getHeight());
    CViewContainer* container = new CViewContainer(size);
    try {
        container->setBackground(background);
        static const qel::ui::UIControlList noControls;
        viewsById = createControls(panelRecord->controls ? *panelRecord->controls : noControls);
        // From here on the views belong to the container or are let go.
        ViewMap unplaced = viewsById;
        if (panelRecord->controls) {
            for (const auto& control : *panelRecord->controls) {
                auto found = unplaced.find(control->id);
                if (found == unplaced.end()) continue;
                CControl* view = found->second;
                unplaced.erase(found);
                views.push_back(view);
                container->addView(view);
            }
        }
        for (auto& [id, view] : unplaced) view->forget();
        container->setViewSize(size);
        container->setMouseableArea(size);
        container->setAutosizingEnabled(false);
        // The base hook returns null, so no extra view is added here.
        if (CView* extra = createPresetsManager()) container->addView(extra);
        return container;
    } catch (...) {
        // Releasing the container takes the placed views with it; the maps are emptied so that no
        // pointer outlives them.
        container->forget();
        views.clear();
        viewsById.clear();
        throw;
    }
}

QelVst3Editor::ViewMap QelVst3Editor::createControls(const qel::ui::UIControlList& controls) {
    ViewMap made;
    // One bitmap is loaded per image name and shared by every control that names it.
    std::map<std::string, SharedPointer<CBitmap>> bitmaps;
    try {
        for (const auto& control : controls) {
            SharedPointer<CBitmap>& bitmap = bitmaps[control->image];
            if (!bitmap) bitmap = SharedPointer<CBitmap>::adopt(new CBitmap(CResourceDescription(control->image)));
            const CRect size(control->x, control->y, control->x + control->width, control->y + control->height);
            const std::string& type = control->controlType;
            const int32 tag = control->id;

            CControl* view = nullptr;
            if (type == "CAnimKnob") {
                view = new CAnimKnob(size, this, tag, bitmap, CPoint(0, 0));
            } else if (type == "QELRotaryAnimSwitch") {
                // A given frame count sets the strip explicitly and a wheel step of 1/n, such as
                // 0.25 for 4 images; otherwise the switch derives its frames from its height.
                if (control->numberOfImages > 0) {
                    view = new QELRotaryAnimSwitch(size, this, tag, control->numberOfImages, control->heightOfOneImage,
                                                   bitmap, CPoint(0, 0));
                    view->setWheelInc(1.0f / static_cast<float>(control->numberOfImages));
                } else {
                    view = new QELRotaryAnimSwitch(size, this, tag, bitmap, CPoint(0, 0));
                }
            } else if (type == "CHorizontalSwitch") {
                view = new CHorizontalSwitch(size, this, tag, control->numberOfImages, control->heightOfOneImage,
                                             control->numberOfImages, bitmap, CPoint(0, 0));
            } else if (type == "CVerticalSwitch") {
                view = new CVerticalSwitch(size, this, tag, bitmap, CPoint(0, 0));
            } else if (type == "COnOffButton") {
                view = new COnOffButton(size, this, tag, bitmap);
                view->setWantsFocus(true);
            } else if (type == "QELVUMeter") {
                view = new QELVUMeter(size, this, tag, bitmap, CPoint(0, 0));
            } else if (type == "DonateButton") {
                const auto url = control->properties.find("URL");
                // The button sits at the control's x and y; without a URL property it gets a
                // single space.
                view = new DonateButton(control->x, control->y, url != control->properties.end() ? url->second : " ");
            } else {
                // Any unknown type aborts the whole panel: the catch below releases every view
                // made so far.
                throw qel::QELException("Invalid ControlType " + type);
            }

            auto [entry, inserted] = made.emplace(control->id, view);
            if (!inserted) {
                // A later control with the same id takes its place.
                entry->second->forget();
                entry->second = view;
            }
            // UI-only controls get no default value; the others default to the value their record
            // holds.
            if (!control->uiOnly) view->setDefaultValue(control->value.load());
        }
        return made;
    } catch (...) {
        for (auto& [id, view] : made) view->forget();
        throw;
    }
}

CView* QelVst3Editor::createPresetsManager() { return nullptr; }

std::shared_ptr<Tooltip> QelVst3Editor::createVersionTooltip() { return nullptr; }

void QelVst3Editor::addTooltips() {
    if (frame == nullptr) return;
    // Tooltips are switched on even when no version tooltip is supplied.
    frame->enableTooltips(true);
    const std::shared_ptr<Tooltip> tooltip = createVersionTooltip();
    if (!tooltip) return;
    // The region is a plain view laid over the panel, carrying only the text.
    CView* region = new CView(CRect(tooltip->left, tooltip->top, tooltip->right, tooltip->bottom));
    region->setTooltipText(tooltip->text.c_str());
    frame->addView(region);
}

// --- Values ----------------------------------------------------------------------------------------

void QelVst3Editor::setControlValue(int32 id, double value) {
    // The maps and views below belong to the main thread.
    assert(frame == nullptr || std::this_thread::get_id() == windowThread);
    // Without a window there is nothing to show; the next open reads the current values anew.
    if (frame == nullptr) return;
    const auto control = uiControlsById.find(id);
    if (control == uiControlsById.end()) return;
    // UI-only values are stored on the control record and painted on a timer tick by
    // updatePendingValues.
    if (control->second->uiOnly) {
        control->second->setPendingValue(static_cast<float>(value));
        return;
    }
    const auto view = viewsById.find(id);
    // Values for ids without a view are dropped.
    if (view == viewsById.end()) return;
    view->second->setValue(static_cast<float>(value));
    view->second->invalid();
}

void QelVst3Editor::updatePendingValues() {
    for (auto& [id, control] : uiControlsById) {
        if (!control->uiOnly) continue;
        float value = 0;
        // drawnSerials[id] is this editor's record for the control, value-initialised on first
        // use; takePendingValue decides from it whether there is a new value to take.
        if (!control->takePendingValue(value, drawnSerials[id])) continue;
        const auto view = viewsById.find(id);
        if (view == viewsById.end()) continue;
        view->second->setValue(value);
        view->second->invalid();
        // setDirty marks the view for the frame idle that notify runs right after this.
        view->second->setDirty(true);
    }
}

CControl* QelVst3Editor::getViewById(int32 id) const {
    const auto view = viewsById.find(id);
    return view != viewsById.end() ? view->second : nullptr;
}

// --- Edits -----------------------------------------------------------------------------------------

void QelVst3Editor::valueChanged(CControl* control) {
    const int32 tag = control->getTag();
    if (tag < 0 || qelController == nullptr) return;
    const double value = control->getValue();
    try {
        // The controller stores and spreads the value first, then the host receives it as an edit.
        qelController->setOwnParamNormalized(static_cast<ParamID>(tag), value);
        getController()->performEdit(static_cast<ParamID>(tag), value);
    } catch (...) {
        // The edit is lost; the view keeps its value.
    }
}

void QelVst3Editor::applyValues(const std::vector<float>& values) {
    // By index: a product's reactions do not change the list, but nothing
    // here relies on that.
    for (std::size_t i = 0; i < views.size() && i < values.size(); ++i) applyValue(views[i], values[i]);
}

void QelVst3Editor::applyValue(CControl* view, float value) {
    view->setValue(value);
    view->invalid();
    // Each value goes to the host as a complete begin, perform and end gesture.
    controlBeginEdit(view);
    valueChanged(view);
    controlEndEdit(view);
}

void QelVst3Editor::controlBeginEdit(CControl* control) {
    const int32 tag = control->getTag();
    // Negative tags are not parameters and open no gesture.
    if (tag >= 0 && qelController != nullptr) getController()->beginEdit(static_cast<ParamID>(tag));
}

void QelVst3Editor::controlEndEdit(CControl* control) {
    const int32 tag = control->getTag();
    if (tag >= 0 && qelController != nullptr) getController()->endEdit(static_cast<ParamID>(tag));
}

void QelVst3Editor::sendEdit(CControl* control) {
    controlBeginEdit(control);
    // The qualified call skips any product override of valueChanged, unlike applyValue.
    QelVst3Editor::valueChanged(control);
    controlEndEdit(control);
}

Steinberg::tresult QelVst3Editor::findParameter(int32 xPos, int32 yPos, ParamID& resultTag) {
    const CPoint where(xPos, yPos);
    // The first tagged view in placement order whose rectangle holds the point wins.
    for (CControl* view : views) {
        if (view->getTag() < 0) continue;
        if (view->hitTest(where, CButtonState())) {
            resultTag = static_cast<ParamID>(view->getTag());
            return kResultOk;
        }
    }
    return kResultFalse;
}

// No menu item is handled.
Steinberg::tresult QelVst3Editor::executeMenuItem(int32) { return kResultFalse; }
