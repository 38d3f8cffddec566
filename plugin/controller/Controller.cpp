/*
 * Extends the framework controller with channel linking. HostEdits adapts the controller to
 * LinkedHostValues, which reads values through it, hands values back as edits and mirrors one half
 * of a pair onto the other. initialize prepares the linking from the parameter layout, and
 * setComponentState lets it read the loaded values. setParamNormalized passes each host change to
 * it together with the value and link state from before the change.
 */
#include "plugin/controller/Controller.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "plugin/controller/Editor.h"
#include "plugin/processor/ControlValueTransforms.h"
#include "plugin/processor/ProductDescriptions.h"

using Steinberg::Vst::ParamID;

// The controller's values and the host's edits, as LinkedHostValues uses them.
class Controller::HostEdits final : public LinkedHostValues::Host {
public:
    explicit HostEdits(Controller& controller) : controller(controller) {}
    double value(LinkedHostValues::Id id) override { return controller.valueOf(static_cast<ParamID>(id)); }
    void handBack(LinkedHostValues::Id id, double value) override {
        controller.performEdit(static_cast<ParamID>(id), value);
    }
    void mirror(LinkedHostValues::Id id, double value) override {
        const auto partner = static_cast<ParamID>(id);
        // The controller's own value is set first, then the host is told through a full begin,
        // perform, end gesture.
        controller.setOwnParamNormalized(partner, value);
        controller.beginEdit(partner);
        controller.performEdit(partner, value);
        controller.endEdit(partner);
    }

private:
    Controller& controller;
};

Controller::Controller() = default;

Controller::~Controller() = default;

std::shared_ptr<Controller::Bytes> Controller::getUIDescription() {
    const std::string& text = ProductDescriptions::uiDescription();
    return std::make_shared<Bytes>(text.begin(), text.end());
}

Steinberg::tresult Controller::initialize(Steinberg::FUnknown* context) {
    const tresult result = QelVst3Controller::initialize(context);
    // When the base call fails or there is no layout, linking stays unprepared.
    if (result != Steinberg::kResultOk || !layout) return result;
    HostEdits host(*this);
    try {
        // ids maps each parameter title to its id; hostsValues lists every parameter that is not
        // read-only.
        std::map<std::string, Steinberg::int32> ids;
        std::vector<LinkedHostValues::Id> hostsValues;
        for (const ParameterLayout::Parameter& parameter : layout->getParameters()) {
            ids[parameter.title] = parameter.id;
            // Meters end the host's moments.
            if ((parameter.flags & Steinberg::Vst::ParameterInfo::kIsReadOnly) == 0) hostsValues.push_back(parameter.id);
        }
        // Returns -1 for a title the layout lacks.
        auto idOf = [&ids](const std::string& name) {
            const auto found = ids.find(name);
            return found == ids.end() ? -1 : found->second;
        };
        linking.prepare(idOf("Mode"), LinkedValues::productPairs(idOf), host, hostsValues);
    } catch (...) {
        linking.clear();
    }
    return result;
}

Steinberg::tresult Controller::setComponentState(Steinberg::IBStream* state) {
    // takeHostValues runs after the base call, whatever it returned, so linking reads the values
    // just restored.
    const tresult result = QelVst3Controller::setComponentState(state);
    HostEdits host(*this);
    linking.takeHostValues(host);
    return result;
}

Steinberg::tresult Controller::setParamNormalized(ParamID id, Steinberg::Vst::ParamValue value) {
    HostEdits host(*this);
    // Compared as the processor holds them: single precision.
    const auto before = static_cast<float>(valueOf(id));
    const bool wasLinked = linking.channelsLinked(host);
    const tresult result = QelVst3Controller::setParamNormalized(id, value);
    // Failed sets, and changes made while isSettingOwnValue() holds, are not passed on to linking.
    if (result != Steinberg::kResultOk || isSettingOwnValue()) return result;
    try {
        linking.hostSet(static_cast<LinkedHostValues::Id>(id), before, wasLinked, host);
    } catch (...) {
        // The host keeps its old values; the controller's stand.
    }
    return result;
}

Steinberg::IPlugView* Controller::createView(Steinberg::FIDString name) {
    // Any other view name, including null, gives no view; a failing Editor construction also gives
    // null.
    if (name == nullptr || std::strcmp(name, "editor") != 0) return nullptr;
    try {
        return new Editor(this);
    } catch (...) {
        return nullptr;
    }
}
