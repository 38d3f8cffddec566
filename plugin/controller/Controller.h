#pragma once

#include "plugin/controller/LinkedHostValues.h"
#include "plugin/controller/QelVst3Controller.h"

// The product's edit controller: the framework controller over the UI
// description embedded in the module (the same text the processor numbers its
// parameters from), which gives the host one parameter per UI control and
// "Bypass" after them.
//
// Linked channels: what the controller does with the values a host sets on
// the paired parameters (copies handed back, moves of one half mirrored to
// the other as edits) is LinkedHostValues', which keeps the host's values in
// step with the processor's rules (LinkedValues).
//
// Construct with `new Controller()` (reference count 1; release() deletes).
// Threading: as QelVst3Controller.
class Controller : public QelVst3Controller {
public:
    Controller();

    std::shared_ptr<Bytes> getUIDescription() override;
    tresult initialize(Steinberg::FUnknown* context) override;
    tresult setParamNormalized(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value) override;
    tresult setComponentState(Steinberg::IBStream* state) override;
    // For exactly "editor" the product Editor (channel linking, version
    // tooltip, preset strip); null otherwise.
    Steinberg::IPlugView* createView(Steinberg::FIDString name) override;

protected:
    ~Controller() override;

private:
    class HostEdits;

    LinkedHostValues linking;
};
