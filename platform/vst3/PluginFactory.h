#pragma once

// The module's class factory: answers IPluginFactory, IPluginFactory2 and
// IPluginFactory3 from a list of registered classes.

#include <string_view>
#include <vector>

#include "platform/vst3/IPluginFactory3.h"
#include "platform/vst3/ImplementsInterfaces.h"
#include "platform/vst3/VstTypes.h"

namespace Steinberg {

// Built once by the module's GetPluginFactory, then read by hosts. Each
// class is registered with its PClassInfo2 and a create function; the
// first-generation and UTF-16 class infos are derived from it. Typical use:
//
//     static PluginFactory* gFactory = nullptr;
//     extern "C" IPluginFactory* GetPluginFactory() {
//         if (gFactory) { gFactory->addRef(); return gFactory; }
//         auto* factory = new PluginFactory(PluginFactory::makeFactoryInfo("Maker", "https://...", "mailto:..."));
//         factory->clearOnDestroy(&gFactory);
//         factory->registerClass(PluginFactory::makeClassInfo2(ProcessorCid, PClassInfo::kManyInstances,
//                                    Vst::kVstAudioEffectClass, "Name", Vst::kDistributable, "Fx", "",
//                                    "1.0.0", "VST 3.6.0"), &createProcessor);
//         ...
//         gFactory = factory;
//         return factory;                      // the caller owns this first reference
//     }
//
// The object deletes itself when the host releases its last reference; the
// slot given to clearOnDestroy is then set to null, so a later
// GetPluginFactory builds a new factory instead of returning a dead one.
//
// createInstance never lets an exception out: a throwing create function
// gives kOutOfMemory (std::bad_alloc) or kInternalError.
//
// Threading: register classes before handing the factory out; afterwards
// every call only reads.
class PluginFactory : public ImplementsInterfaces<IPluginFactory3> {
public:
    // Makes a new instance with one reference for the caller, or returns null.
    // `context` is the pointer given at registration.
    using CreateFunction = FUnknown* (*)(void* context);

    explicit PluginFactory(const PFactoryInfo& info);

    // Field helpers (texts cut to their fields, always NUL-terminated).
    static PFactoryInfo makeFactoryInfo(std::string_view vendor, std::string_view url, std::string_view email,
                                        int32 flags = PFactoryInfo::kUnicode);
    static PClassInfo2 makeClassInfo2(const FUID& cid, int32 cardinality, std::string_view category,
                                      std::string_view name, uint32 classFlags, std::string_view subCategories,
                                      std::string_view vendor, std::string_view version,
                                      std::string_view sdkVersion);

    // Appends a class. False (nothing registered) for a null create function
    // or a class id that is already registered.
    bool registerClass(const PClassInfo2& info, CreateFunction create, void* context = nullptr);
    bool isClassRegistered(const FUID& cid) const;

    // When this factory is destroyed and *slot still points at it, *slot becomes null.
    void clearOnDestroy(PluginFactory** slot) { instanceSlot = slot; }

    // The context given by setHostContext (no reference added), or null.
    FUnknown* getHostContext() const { return hostContext; }

    // --- IPluginFactory ----------------------------------------------------------------
    // kInvalidArgument for null.
    tresult getFactoryInfo(PFactoryInfo* info) override;
    int32 countClasses() override;
    // kInvalidArgument for null or an index out of range.
    tresult getClassInfo(int32 index, PClassInfo* info) override;
    // The new object's `interfaceId` interface with one reference for the
    // caller: kResultOk. kInvalidArgument for a null obj; kNoInterface (and
    // *obj null) for an unknown class id or an interface the object lacks
    // (the object is then released again).
    tresult createInstance(FIDString cid, FIDString interfaceId, void** obj) override;

    // --- IPluginFactory2 / 3 -------------------------------------------------------------
    tresult getClassInfo2(int32 index, PClassInfo2* info) override;
    // Name, vendor and versions converted from UTF-8 to UTF-16.
    tresult getClassInfoUnicode(int32 index, PClassInfoW* info) override;
    // Keeps the context with a reference (releasing the previous one). kResultOk.
    tresult setHostContext(FUnknown* context) override;

protected:
    ~PluginFactory() override;

private:
    struct ClassEntry {
        PClassInfo2 info;
        CreateFunction create;
        void* context;
    };

    const ClassEntry* entryAt(int32 index) const;
    // The entry with this class id, or null.
    const ClassEntry* findEntry(const char* cid) const;

    PFactoryInfo factoryInfo;
    std::vector<ClassEntry> classes;
    FUnknown* hostContext = nullptr;
    PluginFactory** instanceSlot = nullptr;
};

} // namespace Steinberg
