#pragma once

#include "platform/vst3/IAttributeList.h"

namespace Steinberg {
namespace Vst {

// Optional on a host's state stream: where the state comes from.
class IStreamAttributes : public FUnknown {
public:
    using BaseInterface = FUnknown;

    // Slot 3.
    virtual tresult getFileName(String128 name) = 0;
    // Slot 4. Owned by the stream.
    virtual IAttributeList* getAttributes() = 0;

    static constexpr FUID iid{0xD6CE2FFC, 0xEFAF4B8C, 0x9E74F1BB, 0x12DA44B4};
};

} // namespace Vst
} // namespace Steinberg
