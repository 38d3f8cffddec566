#pragma once

#include "platform/vst3/FUnknown.h"
#include "platform/vst3/VstTypes.h"

namespace Steinberg {
namespace Vst {

// The host context handed to initialize normally answers this interface.
// HostApplication.h is an implementation for our own host and tests.
class IHostApplication : public FUnknown {
public:
    using BaseInterface = FUnknown;

    // Slot 3. The host's name.
    virtual tresult getName(String128 name) = 0;
    // Slot 4. Host-made objects: cid = iid = IMessage::iid gives a new message,
    // cid = iid = IAttributeList::iid a new attribute list (caller releases).
    virtual tresult createInstance(const TUID cid, const TUID interfaceId, void** obj) = 0;

    static constexpr FUID iid{0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5};
};

} // namespace Vst
} // namespace Steinberg
