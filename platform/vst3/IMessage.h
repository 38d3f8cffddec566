#pragma once

#include "platform/vst3/IAttributeList.h"

namespace Steinberg {
namespace Vst {

// A message between processor and controller (IConnectionPoint::notify).
// Made by the host: IHostApplication::createInstance(IMessage::iid, IMessage::iid).
class IMessage : public FUnknown {
public:
    using BaseInterface = FUnknown;

    // Slot 3.
    virtual FIDString getMessageID() = 0;
    // Slot 4. Returns nothing.
    virtual void setMessageID(FIDString id) = 0;
    // Slot 5. Owned by the message (no reference added).
    virtual IAttributeList* getAttributes() = 0;

    static constexpr FUID iid{0x936F033B, 0xC6C047DB, 0xBB0882F8, 0x13C1E613};
};

} // namespace Vst
} // namespace Steinberg
