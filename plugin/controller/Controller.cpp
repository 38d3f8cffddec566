#include "plugin/controller/Controller.h"

#include <cstring>

#include "plugin/controller/Editor.h"
#include "plugin/processor/ControlValueTransforms.h"
#include "plugin/processor/LinkedControlPairs.h"
#include "plugin/processor/ProductDescriptions.h"

using Steinberg::Vst::ParamID;

Controller::Controller() = default;

Controller::~Controller() = default;

std::shared_ptr<Controller::Bytes> Controller::getUIDescription() {
    const std::string& text = ProductDescriptions::uiDescription();
    return std::make_shared<Bytes>(text.begin(), text.end());
}

Steinberg::tresult Controller::initialize(Steinberg::FUnknown* context) {
    const tresult result = QelVst3Controller::initialize(context);
    if (result != Steinberg::kResultOk || !layout) return result;
    try {
        std::map<std::string, Steinberg::int32> ids;
        for (const ParameterLayout::Parameter& parameter : layout->getParameters()) ids[parameter.title] = parameter.id;
        const auto mode = ids.find("Mode");
        hasMode = mode != ids.end();
        if (hasMode) modeId = static_cast<ParamID>(mode->second);
        for (const auto& [name, partner] : LinkedControlPairs::partners()) {
            const auto own = ids.find(name);
            const auto other = ids.find(partner);
            if (own != ids.end() && other != ids.end())
                paired[static_cast<ParamID>(own->second)] = {static_cast<ParamID>(other->second), 0.0f, false, false};
        }
        takeHostValues();
    } catch (...) {
        // Without the table nothing is handed back or mirrored; the parameters stand.
        paired.clear();
    }
    return result;
}

void Controller::takeHostValues() {
    for (auto& [id, own] : paired) {
        own.hostValue = static_cast<float>(valueOf(id));
        own.mirroredTo = false;
        own.copyMadeApart = false;
    }
}

bool Controller::channelsLinked() {
    return hasMode && ControlValueTransforms::isLinked(static_cast<float>(valueOf(modeId)));
}

bool Controller::equalsPartner(ParamID id, const PairedParameter& own) {
    return static_cast<float>(valueOf(id)) == static_cast<float>(valueOf(own.partner));
}

Steinberg::tresult Controller::setComponentState(Steinberg::IBStream* state) {
    const tresult result = QelVst3Controller::setComponentState(state);
    takeHostValues();
    return result;
}

Steinberg::tresult Controller::setParamNormalized(ParamID id, Steinberg::Vst::ParamValue value) {
    // Compared as the processor holds them: single precision.
    const auto before = static_cast<float>(valueOf(id));
    const bool wasLinked = channelsLinked();
    const tresult result = QelVst3Controller::setParamNormalized(id, value);
    if (result != Steinberg::kResultOk || isSettingOwnValue()) return result;
    try {
        const auto found = paired.find(id);
        if (found == paired.end()) {
            if (hasMode && id == modeId) {
                if (!wasLinked && channelsLinked()) handBackCopiesMadeApart();
            } else {
                // Any other value (the meters after a block, at the latest)
                // ends the moment in which a host may override a mirror, or
                // hand on a copy ahead of the mode value that made it.
                for (auto& entry : paired) entry.second.mirroredTo = entry.second.copyMadeApart = false;
            }
        } else if (!channelsLinked()) {
            PairedParameter& own = found->second;
            const auto now = static_cast<float>(valueOf(id));
            own.hostValue = now;
            // Perhaps the processor's copy, reported before the host handed
            // on the mode value that made it.
            if (now != before) own.copyMadeApart = equalsPartner(id, own);
        } else {
            followLinkedHostValue(id, found->second, before);
        }
    } catch (...) {
        // The host keeps its old values; the controller's stand.
    }
    return result;
}

void Controller::handBackCopiesMadeApart() {
    for (auto& [id, own] : paired) {
        const bool copy = own.copyMadeApart && equalsPartner(id, own);
        own.copyMadeApart = false;
        if (copy) performEdit(id, valueOf(id));
    }
}

void Controller::followLinkedHostValue(ParamID id, PairedParameter& own, float before) {
    const auto now = static_cast<float>(valueOf(id));
    if (now == before) return;
    const bool mirroredTo = own.mirroredTo;
    own.mirroredTo = false;
    PairedParameter& partner = paired.at(own.partner);
    if (equalsPartner(id, own)) {
        performEdit(id, valueOf(id));
        return;
    }
    const bool moved = now != own.hostValue;
    own.hostValue = now;
    // A host that overrides the mirror just made drives both halves.
    if (!moved || mirroredTo) return;
    const Steinberg::Vst::ParamValue exact = valueOf(id);
    setOwnParamNormalized(own.partner, exact);
    partner.mirroredTo = true;
    beginEdit(own.partner);
    performEdit(own.partner, exact);
    endEdit(own.partner);
}

Steinberg::IPlugView* Controller::createView(Steinberg::FIDString name) {
    if (name == nullptr || std::strcmp(name, "editor") != 0) return nullptr;
    try {
        return new Editor(this);
    } catch (...) {
        return nullptr;
    }
}
