#pragma once

#include "platform/vst3/IPluginFactory2.h"

namespace Steinberg {

// PClassInfo2 with the name, vendor and version texts in UTF-16.
struct PClassInfoW {
    static constexpr int32 kCategorySize = 32;
    static constexpr int32 kNameSize = 64;
    static constexpr int32 kVendorSize = 64;
    static constexpr int32 kVersionSize = 64;
    static constexpr int32 kSubCategoriesSize = 128;

    TUID cid;
    int32 cardinality;
    char8 category[kCategorySize];
    char16 name[kNameSize];
    uint32 classFlags;
    char8 subCategories[kSubCategoriesSize];
    char16 vendor[kVendorSize];
    char16 version[kVersionSize];
    char16 sdkVersion[kVersionSize];
};

static_assert(sizeof(PClassInfoW) == 696 && alignof(PClassInfoW) == 4);

class IPluginFactory3 : public IPluginFactory2 {
public:
    using BaseInterface = IPluginFactory2;

    // Slot 8.
    virtual tresult getClassInfoUnicode(int32 index, PClassInfoW* info) = 0;
    // Slot 9. The host's application object, for factories that need it.
    virtual tresult setHostContext(FUnknown* context) = 0;

    static constexpr FUID iid{0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931};
};

} // namespace Steinberg
