#pragma once

#include "platform/vst3/IPluginFactory.h"

namespace Steinberg {

// Class info with the fields hosts list plug-ins by (8-bit texts).
struct PClassInfo2 {
    static constexpr int32 kCategorySize = 32;
    static constexpr int32 kNameSize = 64;
    static constexpr int32 kVendorSize = 64;
    static constexpr int32 kVersionSize = 64;
    static constexpr int32 kSubCategoriesSize = 128;

    TUID cid;
    int32 cardinality;
    char8 category[kCategorySize];
    char8 name[kNameSize];
    // Vst::ComponentFlags (kDistributable, kSimpleModeSupported).
    uint32 classFlags;
    // Sub-categories joined by '|', e.g. "Fx" or "Fx|EQ".
    char8 subCategories[kSubCategoriesSize];
    // Empty: hosts show the factory's vendor.
    char8 vendor[kVendorSize];
    char8 version[kVersionSize];
    char8 sdkVersion[kVersionSize];
};

static_assert(sizeof(PClassInfo2) == 440 && alignof(PClassInfo2) == 4);

class IPluginFactory2 : public IPluginFactory {
public:
    using BaseInterface = IPluginFactory;

    // Slot 7.
    virtual tresult getClassInfo2(int32 index, PClassInfo2* info) = 0;

    static constexpr FUID iid{0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB};
};

} // namespace Steinberg
