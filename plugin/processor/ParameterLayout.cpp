/*
 * Turns parsed UI panels into the host's parameter list, then a trailing bypass parameter. read
 * parses the description bytes with UIConfigParser and hands the panels to the constructor. The
 * constructor walks every control, and add indexes each parameter by id and by title, throwing on
 * any repeat. findById and findByTitle look up those maps and return pointers into the parameter
 * vector.
 */
#include "plugin/processor/ParameterLayout.h"

#include <sstream>
#include <utility>

#include "engine/core/QELException.h"
#include "engine/core/Util.h"
#include "platform/vst3/IEditController.h"

using Steinberg::int32;
using Steinberg::Vst::ParameterInfo;

std::shared_ptr<const ParameterLayout> ParameterLayout::read(const std::vector<char>& description) {
    std::istringstream stream(std::string(description.begin(), description.end()));
    qel::ui::UIConfigParser parser;
    return std::make_shared<const ParameterLayout>(parser.parse(stream));
}

ParameterLayout::ParameterLayout(std::shared_ptr<qel::ui::UIPanelList> uiPanels) : panels(std::move(uiPanels)) {
    int32 count = 0;
    if (panels) {
        for (const auto& panel : *panels) {
            // A null panel, or a panel without controls, adds no parameters and does not raise the
            // count.
            if (!panel || !panel->controls) continue;
            for (const auto& control : *panel->controls) {
                ++count;
                add({control->id, control->name,
                     control->readOnly ? ParameterInfo::kIsReadOnly : ParameterInfo::kCanAutomate, 0,
                     static_cast<double>(control->value.load()), control->uiOnly, control});
            }
        }
    }
    // With five controls the bypass gets id 5; if a control already uses that id, add throws.
    bypassId = count;
    add({bypassId, "Bypass", ParameterInfo::kCanAutomate | ParameterInfo::kIsBypass, 1, 0.0, false, nullptr});
}

void ParameterLayout::add(Parameter parameter) {
    const auto sameId = byId.find(parameter.id);
    if (sameId != byId.end())
        throw qel::QELException("UI description: parameter id " + qel::toString(parameter.id) + " is used by both \"" +
                                parameters[sameId->second].title + "\" and \"" + parameter.title + "\"");
    if (byTitle.count(parameter.title) != 0)
        throw qel::QELException("UI description: two parameters are named \"" + parameter.title + "\"");
    // The maps hold vector indexes rather than pointers, because push_back may reallocate.
    byId.emplace(parameter.id, parameters.size());
    byTitle.emplace(parameter.title, parameters.size());
    parameters.push_back(std::move(parameter));
}

const ParameterLayout::Parameter* ParameterLayout::findById(int32 id) const {
    const auto found = byId.find(id);
    return found == byId.end() ? nullptr : &parameters[found->second];
}

const ParameterLayout::Parameter* ParameterLayout::findByTitle(const std::string& title) const {
    const auto found = byTitle.find(title);
    return found == byTitle.end() ? nullptr : &parameters[found->second];
}
