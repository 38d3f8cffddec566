#pragma once

#include <map>

#include "plugin/controller/QelVst3Controller.h"

// The product's edit controller: the framework controller over the UI
// description embedded in the module (the same text the processor numbers its
// parameters from), which gives the host one parameter per UI control and
// "Bypass" after them.
//
// Linked channels: while the controller's "Mode" stands in a linked
// position, the processor copies paired values (LinkedControlPairs) and
// reports the copies to the host, which passes them here; some hosts keep
// them from their own parameter values, others show a copy only once they
// read that parameter again. So, for values the host sets on a paired
// parameter, while linked only:
// - a value that changes it to its partner's value is a copy: it is handed
//   back to the host as an edit (performEdit), so that its own value learns it;
// - a value that moves it away from its partner, and away from what the
//   host last set it to (a host that repeats a constant value every block
//   is not moving it), is mirrored to the partner here, as an edit of the
//   partner, so that the host shows both at once. A partner that the host
//   sets itself right after the mirror (it drives both halves) is left to
//   the processor, which settles a pair given whole.
// A copy that reaches the controller before the "Mode" value that made it
// (hosts that hand values on in id order) is handed back when that value
// arrives. The host then holds the value already, so nothing comes back that
// would be passed on again. Values from the editor and the component state are
// the plug-in's own and are never handed back or mirrored.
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
    struct PairedParameter {
        Steinberg::Vst::ParamID partner;
        float hostValue;   // what the host last set it to (or what it read)
        bool mirroredTo;   // mirrored here from its partner, and the host has set nothing else since
        bool copyMadeApart; // apart, the host set it to its partner's value (perhaps a copy)
    };

    bool channelsLinked();
    // Compared as the processor holds them: single precision.
    bool equalsPartner(Steinberg::Vst::ParamID id, const PairedParameter& own);
    // Hands the value back, or mirrors it to the partner (see above).
    void followLinkedHostValue(Steinberg::Vst::ParamID id, PairedParameter& own, float before);
    // The host links the channels: values it set to their partners' while
    // apart may be copies it has not learned; they are handed back.
    void handBackCopiesMadeApart();
    // What the host knows of each paired value after its own values were replaced.
    void takeHostValues();

    // Each paired parameter, by id.
    std::map<Steinberg::Vst::ParamID, PairedParameter> paired;
    Steinberg::Vst::ParamID modeId = 0;
    bool hasMode = false;
};
