#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/ui/UIConfigParser.h"
#include "platform/vst3/FTypes.h"

// The host parameters of a UI description, worked out once and read by the
// processor, the controller, the editor and the presets alike:
//
// - one parameter per UI control, all panels in document order: its id is the
//   control's index within its panel, its title the control's name, its
//   default the control's value, step count 0, read-only for ReadOnly
//   controls and automatable otherwise;
// - then "Bypass": id = the number of UI controls, step count 1, default 0,
//   automatable and marked as the bypass.
//
// Two parameters with the same id (a second panel restarts the numbering at
// 0) or the same title would reach different things in processor and
// controller, so a description that has them is refused when it is read.
//
// Threading: built on the main thread while the plug-in initialises; read
// only afterwards, from any thread.
class ParameterLayout {
public:
    struct Parameter {
        Steinberg::int32 id = 0;
        std::string title;
        // Steinberg::Vst::ParameterInfo flags.
        Steinberg::int32 flags = 0;
        Steinberg::int32 stepCount = 0;
        double defaultValue = 0.0;
        // Shown by the editor only; no engine control behind it.
        bool uiOnly = false;
        // The UI control it stands for; null for the bypass.
        std::shared_ptr<qel::ui::UIControl> control;
    };

    // Reads a UI description document (qel::ui::UIConfigParser); its
    // QELExceptions pass through, and a duplicate id or title is
    // QELException "UI description: parameter id <id> is used by both
    // "<first>" and "<second>"" or "UI description: two parameters are
    // named "<title>"".
    static std::shared_ptr<const ParameterLayout> read(const std::vector<char>& description);

    explicit ParameterLayout(std::shared_ptr<qel::ui::UIPanelList> panels);

    // The UI controls' parameters in document order, then the bypass.
    const std::vector<Parameter>& getParameters() const { return parameters; }
    Steinberg::int32 getBypassId() const { return bypassId; }
    // Null when no parameter has the id or title.
    const Parameter* findById(Steinberg::int32 id) const;
    const Parameter* findByTitle(const std::string& title) const;
    // The panels as read (the editor draws them; shared, not copied).
    const std::shared_ptr<qel::ui::UIPanelList>& getPanels() const { return panels; }

private:
    void add(Parameter parameter);

    std::shared_ptr<qel::ui::UIPanelList> panels;
    std::vector<Parameter> parameters;
    std::unordered_map<Steinberg::int32, size_t> byId;
    std::unordered_map<std::string, size_t> byTitle;
    Steinberg::int32 bypassId = -1;
};
