#pragma once

#include <map>

#include "plugin/controller/QelVst3Controller.h"

// The product's edit controller: the framework controller over the UI
// description embedded in the module (the same text the processor numbers its
// parameters from), which gives the host twenty parameters: the nineteen UI
// controls and "Bypass".
//
// Linked channels: the processor copies paired values (LinkedControlPairs)
// and reports the copies to the host, which passes them here; some hosts
// keep them from their own parameter values. A value the host sets on a
// paired parameter that changes it to its partner's value is such a copy:
// it is handed back to the host as an edit (performEdit), so that its own
// value learns it. The host then holds the value already, so nothing comes
// back that would be passed on again. Values from the editor and the
// component state are the plug-in's own and are never handed back.
//
// Construct with `new Controller()` (reference count 1; release() deletes).
// Threading: as QelVst3Controller.
class Controller : public QelVst3Controller {
public:
    Controller();

    std::shared_ptr<Bytes> getUIDescription() override;
    tresult initialize(Steinberg::FUnknown* context) override;
    tresult setParamNormalized(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value) override;
    // For exactly "editor" the product Editor (channel linking, version
    // tooltip, preset strip); null otherwise.
    Steinberg::IPlugView* createView(Steinberg::FIDString name) override;

protected:
    ~Controller() override;

private:
    // Each paired parameter's partner, by id.
    std::map<Steinberg::Vst::ParamID, Steinberg::Vst::ParamID> partners;
};
