#pragma once

#include "platform/vst3/IParamValueQueue.h"

namespace Steinberg {
namespace Vst {

// All parameter changes of one block: one value queue per changed parameter.
// The host fills the input list; the plug-in fills the output list (values it
// reports back, e.g. meters). Audio thread. ParameterChanges.h is an
// implementation for hosts and tests.
class IParameterChanges : public FUnknown {
public:
    using BaseInterface = FUnknown;

    // Slot 3. Number of queues (changed parameters).
    virtual int32 getParameterCount() = 0;
    // Slot 4. Queue at index, or null.
    virtual IParamValueQueue* getParameterData(int32 index) = 0;
    // Slot 5. The queue of parameter `id`, added when the list has none yet;
    // its index goes to `index`. Null when no queue can be given.
    virtual IParamValueQueue* addParameterData(const ParamID& id, int32& index) = 0;

    static constexpr FUID iid{0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D};
};

} // namespace Vst
} // namespace Steinberg
