#pragma once

#include <memory>
#include <string>

#include "engine/ui/UIConfigParser.h"
#include "platform/vst3/EditController.h"
#include "plugin/processor/ParameterLayout.h"

// What an editor window (QelVst3Editor and the preset strip on it) asks of
// the controller that made it, so that the window does not depend on the
// whole controller: the parameters and panels to show, the way its own
// edits come back in, and the preset name kept between windows. The SDK
// controller behind it (getEditController) is the one the view holds a
// reference to; it carries the host's edit gestures and the current values.
//
// Implemented by QelVst3Controller. Threading: as the controller (main thread).
class QelEditorController {
public:
    // The edit controller the editor's view is bound to; never null.
    virtual Steinberg::Vst::EditController* getEditController() = 0;
    // The panels read at initialize, shared with the editors; null before.
    virtual std::shared_ptr<qel::ui::UIPanelList> getPanels() = 0;
    // The parameters published; null before a successful initialize.
    virtual const std::shared_ptr<const ParameterLayout>& getParameterLayout() const = 0;
    // A value the plug-in's own side sets (an editor's edit): stored and
    // shown in every open editor, as the host's values are.
    virtual Steinberg::tresult setOwnParamNormalized(Steinberg::Vst::ParamID id,
                                                     Steinberg::Vst::ParamValue value) = 0;
    // The current preset's name, kept in memory only.
    virtual void setPresetName(const std::string& name) = 0;
    virtual std::string getPresetName() = 0;

protected:
    // The controller is a reference-counted SDK object: never deleted through here.
    ~QelEditorController() = default;
};
