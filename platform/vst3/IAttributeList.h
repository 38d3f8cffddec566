#pragma once

#include "platform/vst3/FUnknown.h"
#include "platform/vst3/VstTypes.h"

namespace Steinberg {
namespace Vst {

// Named values of a message (IMessage::getAttributes). Host-made;
// HostAttributeList.h is an implementation for hosts and tests.
class IAttributeList : public FUnknown {
public:
    using BaseInterface = FUnknown;
    using AttrID = const char*;

    // Slot 3.
    virtual tresult setInt(AttrID id, int64 value) = 0;
    // Slot 4.
    virtual tresult getInt(AttrID id, int64& value) = 0;
    // Slot 5.
    virtual tresult setFloat(AttrID id, double value) = 0;
    // Slot 6.
    virtual tresult getFloat(AttrID id, double& value) = 0;
    // Slot 7. A NUL-terminated UTF-16 text.
    virtual tresult setString(AttrID id, const TChar* string) = 0;
    // Slot 8. Copies the text into `string`, at most sizeInBytes bytes
    // including the terminating NUL.
    virtual tresult getString(AttrID id, TChar* string, uint32 sizeInBytes) = 0;
    // Slot 9.
    virtual tresult setBinary(AttrID id, const void* data, uint32 sizeInBytes) = 0;
    // Slot 10. The data stays owned by the list.
    virtual tresult getBinary(AttrID id, const void*& data, uint32& sizeInBytes) = 0;

    static constexpr FUID iid{0x1E5F0AEB, 0xCC7F4533, 0xA2544011, 0x38AD5EE4};
};

} // namespace Vst
} // namespace Steinberg
