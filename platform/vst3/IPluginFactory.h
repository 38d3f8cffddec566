#pragma once

// The module's class factory (first generation) with its two info records.

#include "platform/vst3/FUnknown.h"

namespace Steinberg {

// What the factory tells about its maker. Fixed-width NUL-terminated 8-bit
// texts; natural alignment, no packing (Linux).
struct PFactoryInfo {
    enum FactoryFlags : int32 {
        kNoFlags = 0,
        kClassesDiscardable = 1 << 0,
        kLicenseCheck = 1 << 1,
        kComponentNonDiscardable = 1 << 3,
        // The factory also answers getClassInfoUnicode (IPluginFactory3).
        kUnicode = 1 << 4,
    };
    static constexpr int32 kNameSize = 64;
    static constexpr int32 kURLSize = 256;
    static constexpr int32 kEmailSize = 128;

    char8 vendor[kNameSize];
    char8 url[kURLSize];
    char8 email[kEmailSize];
    int32 flags;
};

// One class the factory can create.
struct PClassInfo {
    enum ClassCardinality : int32 { kManyInstances = 0x7FFFFFFF };
    static constexpr int32 kCategorySize = 32;
    static constexpr int32 kNameSize = 64;

    TUID cid;
    int32 cardinality;
    // "Audio Module Class" (processor) or "Component Controller Class"; see VstTypes.h.
    char8 category[kCategorySize];
    char8 name[kNameSize];
};

static_assert(sizeof(PFactoryInfo) == 452 && alignof(PFactoryInfo) == 4);
static_assert(sizeof(PClassInfo) == 116 && alignof(PClassInfo) == 4);

class IPluginFactory : public FUnknown {
public:
    using BaseInterface = FUnknown;

    // Slot 3.
    virtual tresult getFactoryInfo(PFactoryInfo* info) = 0;
    // Slot 4.
    virtual int32 countClasses() = 0;
    // Slot 5.
    virtual tresult getClassInfo(int32 index, PClassInfo* info) = 0;
    // Slot 6. Creates a new instance of class `cid` and returns its interface
    // `interfaceId` in *obj with one reference owned by the caller.
    virtual tresult createInstance(FIDString cid, FIDString interfaceId, void** obj) = 0;

    static constexpr FUID iid{0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F};
};

} // namespace Steinberg
