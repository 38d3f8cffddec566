/*
 * Adds on-screen channel linking to the framework editor. valueChanged forwards each edit first,
 * then lets linkChannels either react to the mode switch or copy a paired control to its partner.
 * applyValues sets a whole preset with applyingWhole raised, so nothing is copied in between.
 * copyValue is the one path by which a partner changes: it redraws the partner and sends its value
 * to the host.
 */
#include "plugin/controller/Editor.h"

#include "engine/core/QELException.h"
#include "plugin/controller/PresetsManager.h"
#include "plugin/controller/QelEditorController.h"
#include "plugin/processor/ControlValueTransforms.h"
#include "plugin/processor/LinkedControlPairs.h"
#include "plugin/processor/ProductVersion.h"

using namespace VSTGUI;

Editor::Editor(QelEditorController* controller) : QelVst3Editor(controller) {}

Editor::~Editor() = default;

void Editor::valueChanged(CControl* control) {
    // The edit reaches the host before any partner moves, and a throw from linking cannot stop it.
    QelVst3Editor::valueChanged(control);
    try {
        linkChannels(control);
    } catch (...) {
        // A description without a partner's control cannot link; the edit
        // itself has gone out above.
    }
}

void Editor::linkChannels(CControl* control) {
    const auto record = uiControlsById.find(control->getTag());
    if (record == uiControlsById.end()) return;
    const std::string& name = record->second->name;

    if (name == "Mode") {
        // The processor's own reading of the switch, so that the screen
        // links the channels exactly where the sound does.
        const bool nowLinked = ControlValueTransforms::isLinked(control->getValue());
        // The timer period follows the switch on every mode edit, including the one applied from a
        // preset.
        linked.store(nowLinked);
        if (!nowLinked) {
            setIdleRate(unlinkedTimerPeriod);
            return;
        }
        setIdleRate(linkedTimerPeriod);
        // During a preset the mode copies nothing, since the preset's own right-hand values
        // follow.
        if (applyingWhole) return;
        for (const auto& [fromName, toName] : LinkedControlPairs::list()) {
            CControl* from = linkedView(fromName);
            CControl* to = linkedView(toName);
            if (from == nullptr || to == nullptr) continue;
            // Only partners that differ are copied, so no needless edits reach the host.
            if (from->getValue() != to->getValue()) copyValue(from, to);
        }
        return;
    }

    // Outside linked mode, or while a preset is being applied, a paired edit moves nothing.
    if (!linked.load() || applyingWhole) return;
    const std::string* partnerName = LinkedControlPairs::partnerOf(name);
    if (partnerName == nullptr) return;
    const auto partner = uiControlsByName.find(*partnerName);
    if (partner == uiControlsByName.end()) return;
    // Controls without a partner in the pair list, or whose partner has no view, are skipped
    // quietly.
    CControl* partnerView = getViewById(partner->second->id);
    if (partnerView == nullptr) return;
    copyValue(control, partnerView);
}

void Editor::applyValues(const std::vector<float>& values) {
    const auto mode = uiControlsByName.find("Mode");
    CControl* modeView = mode != uiControlsByName.end() ? getViewById(mode->second->id) : nullptr;
    applyingWhole = true;
    try {
        // Two passes put the mode first, so linked and the timer are set before the other values
        // land. Values beyond views.size(), and views beyond values.size(), are ignored.
        for (std::size_t i = 0; i < views.size() && i < values.size(); ++i)
            if (views[i] == modeView) applyValue(modeView, values[i]);
        for (std::size_t i = 0; i < views.size() && i < values.size(); ++i)
            if (views[i] != modeView) applyValue(views[i], values[i]);
    } catch (...) {
        // The flag is lowered before rethrowing; otherwise mirroring would stay off after a failed
        // preset.
        applyingWhole = false;
        throw;
    }
    applyingWhole = false;
}

CControl* Editor::linkedView(const std::string& name) const {
    const auto record = uiControlsByName.find(name);
    // The throw ends the mode branch of linkChannels, and valueChanged catches it.
    if (record == uiControlsByName.end()) throw qel::QELException("Cannot find linked ui control with name: " + name);
    return getViewById(record->second->id);
}

void Editor::copyValue(CControl* from, CControl* to) {
    to->setValue(from->getValue());
    // invalid() marks the view for redraw; sendEdit hands the value to the host.
    to->invalid();
    sendEdit(to);
}

CView* Editor::createPresetsManager() {
    // The preset manager works on this editor's own views list and starts from the controller's
    // current preset name, or from an empty name when there is no controller.
    return new PresetsManager(232, 665, &views, this, {"Vellmoor", "QuorvexFree", "Presets"},
                              qelController != nullptr ? qelController->getPresetName() : std::string());
}

std::shared_ptr<Tooltip> Editor::createVersionTooltip() {
    return std::make_shared<Tooltip>(
        Tooltip{0, 190, 660, 700, std::string("QuorvexFree\n version: ") + ProductVersionShort});
}
