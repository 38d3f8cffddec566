#include "plugin/controller/Controller.h"

#include <cstring>

#include "plugin/controller/Editor.h"
#include "plugin/processor/LinkedControlPairs.h"
#include "plugin/processor/ProductDescriptions.h"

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
        for (const auto& [name, partner] : LinkedControlPairs::partners()) {
            const auto own = ids.find(name);
            const auto other = ids.find(partner);
            if (own != ids.end() && other != ids.end())
                partners[static_cast<Steinberg::Vst::ParamID>(own->second)] =
                    static_cast<Steinberg::Vst::ParamID>(other->second);
        }
    } catch (...) {
        // Without the table no copy is handed back; the parameters stand.
        partners.clear();
    }
    return result;
}

Steinberg::tresult Controller::setParamNormalized(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value) {
    const Steinberg::Vst::ParamValue before = getParamNormalized(id);
    const tresult result = QelVst3Controller::setParamNormalized(id, value);
    if (result != Steinberg::kResultOk || isSettingOwnValue()) return result;
    const auto partner = partners.find(id);
    if (partner == partners.end()) return result;
    // Compared as the processor holds them: single precision.
    const auto now = static_cast<float>(getParamNormalized(id));
    if (now == static_cast<float>(before) || now != static_cast<float>(getParamNormalized(partner->second)))
        return result;
    try {
        performEdit(id, getParamNormalized(id));
    } catch (...) {
        // The host keeps its old value; the controller's stands.
    }
    return result;
}

Steinberg::IPlugView* Controller::createView(Steinberg::FIDString name) {
    if (name == nullptr || std::strcmp(name, "editor") != 0) return nullptr;
    try {
        return new Editor(this);
    } catch (...) {
        return nullptr;
    }
}
