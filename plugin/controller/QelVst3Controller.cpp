#include "plugin/controller/QelVst3Controller.h"

#include <cassert>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "engine/core/QELException.h"
#include "platform/vst3/StringConvert.h"
#include "plugin/controller/QelVst3Editor.h"
#include "plugin/processor/ComponentState.h"
#include "plugin/processor/StartupStep.h"

// The UI description a framework controller reads when no product supplies
// one (development builds point it at their working copy).
#ifndef QEL_DEV_UI_DESCRIPTION
#define QEL_DEV_UI_DESCRIPTION "system-ui.xml"
#endif

using namespace Steinberg;
using namespace Steinberg::Vst;

QelVst3Controller::QelVst3Controller() = default;

QelVst3Controller::~QelVst3Controller() = default;

std::shared_ptr<qel::ui::UIPanelList> QelVst3Controller::getPanels() { return panels; }

void QelVst3Controller::setPresetName(const std::string& name) { presetName = name; }

std::string QelVst3Controller::getPresetName() { return presetName; }

std::shared_ptr<QelVst3Controller::Bytes> QelVst3Controller::getUIDescription() {
    const std::string path = QEL_DEV_UI_DESCRIPTION;
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw qel::QELException("Cannot find file with name: " + path);
    return std::make_shared<Bytes>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

tresult QelVst3Controller::receiveText(const char8* text) {
    if (text != nullptr && std::strcmp(text, "UpdateDelay") == 0)
        restartComponent(kLatencyChanged);
    return kResultOk;
}

tresult QelVst3Controller::initialize(FUnknown* context) {
    if (EditControllerEx1::initialize(context) != kResultOk)
        return kResultFalse;
    loadError.clear();
    if (StartupStep::run([this] { buildParameters(); }, loadError)) return kResultOk;
    // A controller without its parameters must not look usable to the host.
    parameters.removeAll();
    removeAllUnits();
    layout.reset();
    panels.reset();
    bypassId = -1;
    return kResultFalse;
}

void QelVst3Controller::buildParameters() {
    const std::shared_ptr<Bytes> description = getUIDescription();
    if (!description)
        throw qel::QELException("QelVst3Controller: no UI description");
    layout = ParameterLayout::read(*description);
    panels = layout->getPanels();

    addUnit(u"Root", kRootUnitId, kNoParentUnitId, kNoProgramListId);
    // The editor's knobs follow straight mouse movement.
    setKnobMode(kLinearMode);
    for (const ParameterLayout::Parameter& parameter : layout->getParameters()) {
        const std::u16string title = StringConvert::toUtf16(parameter.title);
        parameters.addParameter(title.c_str(), nullptr, parameter.stepCount, parameter.defaultValue, parameter.flags,
                                static_cast<ParamID>(parameter.id), kRootUnitId);
    }
    bypassId = layout->getBypassId();
}

tresult QelVst3Controller::terminate() {
    editors.clear();
    return EditControllerEx1::terminate();
}

tresult QelVst3Controller::setComponentState(IBStream* state) {
    if (state == nullptr)
        return kResultOk;
    try {
        stateUnread = false;
        const ComponentState::Read read = ComponentState::read(state, [this](int32 id, float value) {
            // Negative ids belong to engine controls that have no host
            // parameter; a value that is not finite would pass as a real
            // position (NaN compares false against every threshold).
            if (id < 0 || !std::isfinite(value))
                return;
            const auto paramId = static_cast<ParamID>(id);
            const ParamValue before = valueOf(paramId);
            setOwnParamNormalized(paramId, value);
            if (valueOf(paramId) != before) stateUnread = true;
        });
        const bool broken = read == ComponentState::Read::NoCount || read == ComponentState::Read::BrokeOff;
        return broken ? kResultFalse : kResultOk;
    } catch (...) {
        return kResultFalse;
    }
}

tresult QelVst3Controller::setState(IBStream*) { return kNotImplemented; }

tresult QelVst3Controller::getState(IBStream*) { return kNotImplemented; }

ParamValue QelVst3Controller::getParamNormalized(ParamID id) {
    // A host that reads values back after a state reads them all (Ardour
    // in its own order, setting some of them in between, inside its lock).
    stateUnread = false;
    return valueOf(id);
}

ParamValue QelVst3Controller::valueOf(ParamID id) { return EditControllerEx1::getParamNormalized(id); }

void QelVst3Controller::askForUnreadValues() {
    if (!stateUnread) return;
    stateUnread = false;
    restartComponent(kParamValuesChanged);
}

tresult QelVst3Controller::setParamNormalized(ParamID id, ParamValue value) {
    if (!std::isfinite(value))
        return kInvalidArgument;
    tresult result = kResultFalse;
    if (Parameter* parameter = parameters.getParameter(id)) {
        parameter->setNormalized(value);
        result = kResultOk;
    }
    if (bypassId < 0 || id != static_cast<ParamID>(bypassId)) {
        assert(editors.empty() || onEditorThread());
        // By index: an editor may be attached or removed while it is told.
        for (std::size_t i = 0; i < editors.size(); ++i) {
            try {
                editors[i].editor->setControlValue(static_cast<int32>(id), value);
            } catch (...) {
                // One editor's failure must not keep the value from the others.
            }
        }
    }
    // The host has left the state load by now (it is sending values again):
    // the first of its calls that may safely ask it to read them, once this
    // value is in, so that it reads the value it has just set.
    if (!settingOwnValue) askForUnreadValues();
    return result;
}

tresult QelVst3Controller::setOwnParamNormalized(ParamID id, ParamValue value) {
    const bool outer = settingOwnValue;
    settingOwnValue = true;
    tresult result = kInternalError;
    try {
        result = setParamNormalized(id, value);
    } catch (...) {
        // As any failure to set: the caller learns it from the result.
    }
    settingOwnValue = outer;
    return result;
}

IPlugView* QelVst3Controller::createView(FIDString name) {
    if (name == nullptr || std::strcmp(name, "editor") != 0) return nullptr;
    try {
        return new QelVst3Editor(this);
    } catch (...) {
        return nullptr;
    }
}


void QelVst3Controller::editorAttached(EditorView* view) {
    auto* editor = dynamic_cast<QelVst3Editor*>(view);
    if (editor == nullptr)
        return;
    if (editors.empty())
        editorThread = std::this_thread::get_id();
    assert(onEditorThread());
    try {
        editors.push_back({view, editor});
    } catch (...) {
        // Without memory the editor simply receives no values.
    }
}

bool QelVst3Controller::onEditorThread() const { return std::this_thread::get_id() == editorThread; }

void QelVst3Controller::editorRemoved(EditorView* view) {
    assert(editors.empty() || onEditorThread());
    for (auto it = editors.begin(); it != editors.end(); ++it) {
        if (it->view == view) {
            editors.erase(it);
            return;
        }
    }
}
