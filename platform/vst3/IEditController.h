#pragma once

// The edit controller interface and the parameter description it publishes.

#include "platform/vst3/IBStream.h"
#include "platform/vst3/IPluginBase.h"
#include "platform/vst3/VstTypes.h"

namespace Steinberg {

class IPlugView;

namespace Vst {

class IComponentHandler;

// One host parameter.
struct ParameterInfo {
    enum ParameterFlags : int32 {
        kNoFlags = 0,
        kCanAutomate = 1 << 0,
        kIsReadOnly = 1 << 1,
        kIsWrapAround = 1 << 2,
        kIsList = 1 << 3,
        kIsHidden = 1 << 4,
        kIsProgramChange = 1 << 15,
        // The host's bypass switch for the plug-in.
        kIsBypass = 1 << 16,
    };

    ParamID id;
    String128 title;
    String128 shortTitle;
    String128 units;
    // 0 continuous, 1 on/off, n: n + 1 discrete values.
    int32 stepCount;
    ParamValue defaultNormalizedValue;
    UnitID unitId;
    int32 flags;
};

static_assert(sizeof(ParameterInfo) == 792 && alignof(ParameterInfo) == 8);

// Host calls on the main thread.
class IEditController : public IPluginBase {
public:
    using BaseInterface = IPluginBase;

    // Slot 5. The processor's state (the bytes its getState wrote), so the
    // controller can follow it.
    virtual tresult setComponentState(IBStream* state) = 0;
    // Slot 6. The controller's own state.
    virtual tresult setState(IBStream* state) = 0;
    // Slot 7.
    virtual tresult getState(IBStream* state) = 0;
    // Slot 8.
    virtual int32 getParameterCount() = 0;
    // Slot 9.
    virtual tresult getParameterInfo(int32 paramIndex, ParameterInfo& info) = 0;
    // Slot 10. Display text of a normalised value.
    virtual tresult getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string) = 0;
    // Slot 11. Normalised value of a display text.
    virtual tresult getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized) = 0;
    // Slot 12.
    virtual ParamValue normalizedParamToPlain(ParamID id, ParamValue valueNormalized) = 0;
    // Slot 13.
    virtual ParamValue plainParamToNormalized(ParamID id, ParamValue plainValue) = 0;
    // Slot 14.
    virtual ParamValue getParamNormalized(ParamID id) = 0;
    // Slot 15. The host (automation, the processor's output changes) sets a value.
    virtual tresult setParamNormalized(ParamID id, ParamValue value) = 0;
    // Slot 16. The host's handler for edits and restarts; null on teardown.
    virtual tresult setComponentHandler(IComponentHandler* handler) = 0;
    // Slot 17. A new view for `name` (ViewType::kEditor), owned by the caller; or null.
    virtual IPlugView* createView(FIDString name) = 0;

    static constexpr FUID iid{0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E};
};

} // namespace Vst
} // namespace Steinberg
