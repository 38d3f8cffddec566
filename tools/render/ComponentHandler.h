#pragma once

#include "platform/vst3/IComponentHandler.h"
#include "platform/vst3/ImplementsInterfaces.h"

namespace quorvex::tools {

// The host's receiver of the controller's edits and restart requests. Hosts
// must offer one (some controllers refuse to work without it), but an offline
// render has no user editing and renders with fixed settings, so every call is
// accepted and has no effect. Reference counted; main thread.
class ComponentHandler : public Steinberg::ImplementsInterfaces<Steinberg::Vst::IComponentHandler> {
public:
    Steinberg::tresult beginEdit(Steinberg::Vst::ParamID id) override;
    Steinberg::tresult performEdit(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue valueNormalized) override;
    Steinberg::tresult endEdit(Steinberg::Vst::ParamID id) override;
    Steinberg::tresult restartComponent(Steinberg::int32 flags) override;

protected:
    ~ComponentHandler() override = default;
};

} // namespace quorvex::tools
