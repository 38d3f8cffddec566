#pragma once

#include "platform/vst3/FUnknown.h"

namespace Steinberg {

// The life-cycle half of a plug-in class (component and edit controller both
// extend it). Host calls, main thread.
class IPluginBase : public FUnknown {
public:
    using BaseInterface = FUnknown;

    // Slot 3. `context` is the host's application object (normally answering
    // Vst::IHostApplication); it may be null. Called once after creation.
    virtual tresult initialize(FUnknown* context) = 0;
    // Slot 4. The counterpart of initialize, before the last release.
    virtual tresult terminate() = 0;

    static constexpr FUID iid{0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625};
};

} // namespace Steinberg
