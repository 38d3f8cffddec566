/*
 * Implements the class factory over a vector of entries, each holding a full PClassInfo2, a create
 * function and its context. The first-generation and UTF-16 class infos are built from the stored
 * PClassInfo2 on each call. createInstance finds the class by id, calls its create function,
 * queries the requested interface, then drops the creation reference. The factory holds one
 * reference to the host context until that context is replaced or the factory is destroyed. On
 * destruction it also clears the slot registered with clearOnDestroy.
 */
#include "platform/vst3/PluginFactory.h"

#include <cstring>
#include <new>

#include "platform/vst3/StringConvert.h"

namespace Steinberg {

// Text given from outside may fill a field with no terminator, so the last byte of each field is
// forced to 0.
PluginFactory::PluginFactory(const PFactoryInfo& info) : factoryInfo(info) {
    factoryInfo.vendor[PFactoryInfo::kNameSize - 1] = 0;
    factoryInfo.url[PFactoryInfo::kURLSize - 1] = 0;
    factoryInfo.email[PFactoryInfo::kEmailSize - 1] = 0;
}

PluginFactory::~PluginFactory() {
    if (hostContext != nullptr)
        hostContext->release();
    // The slot is cleared only while it still points here, so a slot that already holds a newer
    // factory is left alone.
    if (instanceSlot != nullptr && *instanceSlot == this)
        *instanceSlot = nullptr;
}

PFactoryInfo PluginFactory::makeFactoryInfo(std::string_view vendor, std::string_view url, std::string_view email,
                                            int32 flags) {
    // Value-initialised, so every byte past the copied texts and every unset field is zero.
    PFactoryInfo info{};
    StringConvert::copy(vendor, info.vendor);
    StringConvert::copy(url, info.url);
    StringConvert::copy(email, info.email);
    info.flags = flags;
    return info;
}

PClassInfo2 PluginFactory::makeClassInfo2(const FUID& cid, int32 cardinality, std::string_view category,
                                          std::string_view name, uint32 classFlags, std::string_view subCategories,
                                          std::string_view vendor, std::string_view version,
                                          std::string_view sdkVersion) {
    PClassInfo2 info{};
    cid.toTUID(info.cid);
    info.cardinality = cardinality;
    StringConvert::copy(category, info.category);
    StringConvert::copy(name, info.name);
    info.classFlags = classFlags;
    StringConvert::copy(subCategories, info.subCategories);
    StringConvert::copy(vendor, info.vendor);
    StringConvert::copy(version, info.version);
    StringConvert::copy(sdkVersion, info.sdkVersion);
    return info;
}

bool PluginFactory::registerClass(const PClassInfo2& info, CreateFunction create, void* context) {
    // Class ids are compared by a linear search. Because of this check, at most one entry per id
    // ever exists.
    if (create == nullptr || isClassRegistered(FUID::fromTUID(info.cid)))
        return false;
    ClassEntry entry{info, create, context};
    // Texts from outside may lack their terminator.
    entry.info.category[PClassInfo2::kCategorySize - 1] = 0;
    entry.info.name[PClassInfo2::kNameSize - 1] = 0;
    entry.info.subCategories[PClassInfo2::kSubCategoriesSize - 1] = 0;
    entry.info.vendor[PClassInfo2::kVendorSize - 1] = 0;
    entry.info.version[PClassInfo2::kVersionSize - 1] = 0;
    entry.info.sdkVersion[PClassInfo2::kVersionSize - 1] = 0;
    // The entry is copied into the vector. Pointers handed out earlier by findEntry or entryAt may
    // be invalidated when a later registration grows the vector.
    classes.push_back(entry);
    return true;
}

bool PluginFactory::isClassRegistered(const FUID& cid) const { return findEntry(cid) != nullptr; }

const PluginFactory::ClassEntry* PluginFactory::findEntry(const char* cid) const {
    for (const ClassEntry& entry : classes)
        if (FUID::equal(entry.info.cid, cid))
            return &entry;
    return nullptr;
}

const PluginFactory::ClassEntry* PluginFactory::entryAt(int32 index) const {
    // Negative indexes and indexes at or past countClasses are refused. With three classes, only
    // indexes 0 to 2 pass.
    if (index < 0 || index >= static_cast<int32>(classes.size()))
        return nullptr;
    return &classes[static_cast<std::size_t>(index)];
}

tresult PluginFactory::getFactoryInfo(PFactoryInfo* info) {
    if (info == nullptr)
        return kInvalidArgument;
    *info = factoryInfo;
    return kResultOk;
}

int32 PluginFactory::countClasses() { return static_cast<int32>(classes.size()); }

tresult PluginFactory::getClassInfo(int32 index, PClassInfo* info) {
    const ClassEntry* entry = entryAt(index);
    if (entry == nullptr || info == nullptr)
        return kInvalidArgument;
    *info = PClassInfo{};
    std::memcpy(info->cid, entry->info.cid, sizeof(TUID));
    info->cardinality = entry->info.cardinality;
    std::memcpy(info->category, entry->info.category, sizeof(info->category));
    std::memcpy(info->name, entry->info.name, sizeof(info->name));
    return kResultOk;
}

tresult PluginFactory::getClassInfo2(int32 index, PClassInfo2* info) {
    const ClassEntry* entry = entryAt(index);
    if (entry == nullptr || info == nullptr)
        return kInvalidArgument;
    *info = entry->info;
    return kResultOk;
}

tresult PluginFactory::getClassInfoUnicode(int32 index, PClassInfoW* info) {
    const ClassEntry* entry = entryAt(index);
    if (entry == nullptr || info == nullptr)
        return kInvalidArgument;
    // The UTF-8 conversions may allocate. The result is built in a local and assigned only at the
    // end, so on bad_alloc *info is left untouched and kOutOfMemory is returned.
    try {
        PClassInfoW wide{};
        std::memcpy(wide.cid, entry->info.cid, sizeof(TUID));
        wide.cardinality = entry->info.cardinality;
        // Category and subCategories keep their 8-bit form in PClassInfoW, so they are copied raw
        // rather than converted.
        std::memcpy(wide.category, entry->info.category, sizeof(wide.category));
        StringConvert::copyUtf8(entry->info.name, wide.name);
        wide.classFlags = entry->info.classFlags;
        std::memcpy(wide.subCategories, entry->info.subCategories, sizeof(wide.subCategories));
        StringConvert::copyUtf8(entry->info.vendor, wide.vendor);
        StringConvert::copyUtf8(entry->info.version, wide.version);
        StringConvert::copyUtf8(entry->info.sdkVersion, wide.sdkVersion);
        *info = wide;
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    }
    return kResultOk;
}

tresult PluginFactory::createInstance(FIDString cid, FIDString interfaceId, void** obj) {
    if (obj == nullptr)
        return kInvalidArgument;
    *obj = nullptr;
    const ClassEntry* found = findEntry(cid);
    // An unknown class id or a null interface id both give kNoInterface, with *obj already null.
    if (found == nullptr || interfaceId == nullptr)
        return kNoInterface;
    FUnknown* instance = nullptr;
    // Exceptions from the create function are caught here: bad_alloc gives kOutOfMemory, anything
    // else kInternalError. A null instance also gives kInternalError.
    try {
        instance = found->create(found->context);
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    } catch (...) {
        return kInternalError;
    }
    if (instance == nullptr)
        return kInternalError;
    void* answer = nullptr;
    const tresult result = instance->queryInterface(interfaceId, &answer);
    instance->release(); // the queried interface holds the caller's reference now
    // Reference trace: create returns the object with 1 reference, a successful query makes 2, and
    // the release leaves 1 for the caller. When the query fails, the release drops the only
    // reference taken.
    if (result != kResultOk || answer == nullptr)
        return kNoInterface;
    *obj = answer;
    return kResultOk;
}

tresult PluginFactory::setHostContext(FUnknown* context) {
    // Setting the same context again returns early, so its count does not change. Null releases
    // the held context and stores null.
    if (context == hostContext)
        return kResultOk;
    if (context != nullptr)
        context->addRef();
    if (hostContext != nullptr)
        hostContext->release();
    hostContext = context;
    return kResultOk;
}

} // namespace Steinberg
