#pragma once

#include <vector>

#include "platform/vst3/IComponentHandler.h"
#include "platform/vst3/OwnerManagedInterfaces.h"

// The host's side of parameter edits in controller and editor tests: every
// call in order, and the restart requests.
struct HostEdit {
    enum Kind { Begin, Perform, End };
    Kind kind;
    Steinberg::Vst::ParamID id;
    Steinberg::Vst::ParamValue value; // Perform only
};

class RecordingComponentHandler : public Steinberg::OwnerManagedInterfaces<Steinberg::Vst::IComponentHandler> {
public:
    Steinberg::tresult beginEdit(Steinberg::Vst::ParamID id) override;
    Steinberg::tresult performEdit(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value) override;
    Steinberg::tresult endEdit(Steinberg::Vst::ParamID id) override;
    Steinberg::tresult restartComponent(Steinberg::int32 flags) override;

    // The edits of one parameter, in order.
    std::vector<HostEdit> editsOf(Steinberg::Vst::ParamID id) const;
    // True when every Perform lies inside a Begin/End of its id, and every Begin is closed.
    bool gesturesAreClosed() const;

    std::vector<HostEdit> edits;
    std::vector<Steinberg::int32> restarts;
};
