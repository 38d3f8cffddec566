/*
 * Checks the built module through its exported factory. It covers how the factory counts
 * references and nested entries, what it reports about the vendor and its two classes in all three
 * info forms, and which class and interface pairs it creates. It also checks how the processor and
 * controller fit together once created as a host would. Each fixture loads the module anew and
 * holds one factory reference, released in TearDown; ModuleHost adds an initialized component and
 * controller on top. A separate test compares the process's thread count before and after loading
 * and initializing.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <dlfcn.h>

#include <cstring>
#include <string>

#include "tests/plugin/module/LoadedModule.h"
#include "platform/vst3host/HostApplication.h"
#include "platform/vst3/IAudioProcessor.h"
#include "platform/vst3/IComponent.h"
#include "platform/vst3/IEditController.h"
#include "platform/vst3/IPlugView.h"
#include "platform/vst3/IPluginFactory3.h"
#include "platform/vst3host/MemoryStream.h"
#include "platform/vst3/StringConvert.h"
#include "plugin/processor/ProductClassIds.h"
#include "tests/plugin/processor/ProductParameterIds.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// Each UTF-16 field's whole capacity is passed as its length, and the result is compared with the
// plain text.
std::string utf8(const char16* text, std::size_t units) { return StringConvert::toUtf8(StringConvert::view(text, units)); }

class ModuleFactory : public ::testing::Test {
protected:
    void SetUp() override {
        // The test stops here if the module could not open, exports no GetPluginFactory, or failed
        // to enter.
        ASSERT_NE(module.handle, nullptr) << module.error;
        ASSERT_NE(module.getFactory, nullptr);
        ASSERT_TRUE(module.entered);
        factory = module.getFactory();
        ASSERT_NE(factory, nullptr);
    }
    void TearDown() override {
        if (factory != nullptr)
            factory->release();
    }

    LoadedModule module;
    IPluginFactory* factory = nullptr;
};

TEST_F(ModuleFactory, HandsOutOneFactoryWithOneMoreReferencePerCall) {
    // The second call must return the same object with one more reference. The count is 2 after
    // both calls, addRef makes it 3, and two releases bring it back to 1, the fixture's reference
    // left for TearDown.
    IPluginFactory* again = module.getFactory();
    EXPECT_EQ(again, factory);
    // Two references are held by the two calls; addRef reports the third.
    EXPECT_EQ(again->addRef(), 3u);
    EXPECT_EQ(again->release(), 2u);
    EXPECT_EQ(again->release(), 1u);
}

TEST_F(ModuleFactory, BuildsAWorkingFactoryAgainAfterTheHostReleasedIt) {
    // Releasing the only reference must report 0. A further call must then build a factory that
    // still lists two classes, and it replaces the fixture's pointer so that TearDown releases the
    // new one.
    EXPECT_EQ(factory->release(), 0u);
    factory = module.getFactory();
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(factory->countClasses(), 2);
}

TEST_F(ModuleFactory, CountsNestedEntries) {
    // A nested entry is balanced by one exit, and the fixture's own entry by a second. A third
    // exit, with no entry open, must return false.
    EXPECT_TRUE(module.entry(module.handle));
    EXPECT_TRUE(module.exit());
    // The fixture's own entry is still open; after it, nothing is left to leave.
    EXPECT_TRUE(module.exit());
    EXPECT_FALSE(module.exit());
    // Entering again keeps entered true, so the destructor's exit balances it.
    module.entered = module.entry(module.handle);
}

TEST_F(ModuleFactory, DescribesTheMaker) {
    PFactoryInfo info{};
    ASSERT_EQ(factory->getFactoryInfo(&info), kResultOk);
    EXPECT_STREQ(info.vendor, "Vellmoor");
    EXPECT_STRNE(info.url, "");
    // rfind from position 0 returns 0 only when the email starts with the prefix.
    EXPECT_EQ(std::string(info.email).rfind("mailto:", 0), 0u) << info.email;
    EXPECT_EQ(info.flags, PFactoryInfo::kUnicode);
}

TEST_F(ModuleFactory, ListsTheProcessorThenTheControllerInEveryInfoForm) {
    struct Expected {
        FUID cid;
        const char* category;
        const char* name;
        uint32 classFlags;
        const char* subCategories;
    };
    // Index 0 must be the processor and index 1 the controller; only the processor has classFlags
    // 1.
    const Expected expected[] = {
        {ProcessorClassId, "Audio Module Class", "QuorvexFree", 1, "Fx"},
        {ControllerClassId, "Component Controller Class", "QuorvexFreeController", 0, ""},
    };
    // Each query takes a reference on success, released at the end of the test.
    IPluginFactory3* factory3 = query<IPluginFactory3>(factory);
    ASSERT_NE(factory3, nullptr);
    IPluginFactory2* factory2 = query<IPluginFactory2>(factory);
    ASSERT_NE(factory2, nullptr);
    ASSERT_EQ(factory->countClasses(), 2);
    for (int32 index = 0; index < 2; ++index) {
        const Expected& e = expected[index];
        SCOPED_TRACE(e.name);

        PClassInfo info{};
        ASSERT_EQ(factory->getClassInfo(index, &info), kResultOk);
        EXPECT_TRUE(FUID::equal(info.cid, e.cid));
        EXPECT_EQ(info.cardinality, 0x7FFFFFFF);
        EXPECT_STREQ(info.category, e.category);
        EXPECT_STREQ(info.name, e.name);

        PClassInfo2 info2{};
        ASSERT_EQ(factory2->getClassInfo2(index, &info2), kResultOk);
        EXPECT_TRUE(FUID::equal(info2.cid, e.cid));
        EXPECT_EQ(info2.cardinality, 0x7FFFFFFF);
        EXPECT_STREQ(info2.category, e.category);
        EXPECT_STREQ(info2.name, e.name);
        EXPECT_EQ(info2.classFlags, e.classFlags);
        EXPECT_STREQ(info2.subCategories, e.subCategories);
        EXPECT_STREQ(info2.vendor, "");
        EXPECT_STREQ(info2.version, "1.0.5.0");
        EXPECT_STREQ(info2.sdkVersion, "VST 3.6.0");

        PClassInfoW infoW{};
        ASSERT_EQ(factory3->getClassInfoUnicode(index, &infoW), kResultOk);
        EXPECT_TRUE(FUID::equal(infoW.cid, e.cid));
        EXPECT_STREQ(infoW.category, e.category);
        // The Unicode name, vendor and version fields are converted to UTF-8 before comparison,
        // while category and subCategories stay 8-bit.
        EXPECT_EQ(utf8(infoW.name, PClassInfoW::kNameSize), e.name);
        EXPECT_EQ(infoW.classFlags, e.classFlags);
        EXPECT_STREQ(infoW.subCategories, e.subCategories);
        EXPECT_EQ(utf8(infoW.vendor, PClassInfoW::kVendorSize), "");
        EXPECT_EQ(utf8(infoW.version, PClassInfoW::kVersionSize), "1.0.5.0");
        EXPECT_EQ(utf8(infoW.sdkVersion, PClassInfoW::kVersionSize), "VST 3.6.0");
    }
    PClassInfo beyond{};
    // Index 2 is past the last class and must be refused.
    EXPECT_NE(factory->getClassInfo(2, &beyond), kResultOk);
    factory2->release();
    factory3->release();
}

TEST_F(ModuleFactory, CreatesOnlyItsClassesWithTheirInterfaces) {
    struct Case {
        FUID cid;
        FUID iid;
        tresult result;
    };
    const Case cases[] = {
        {ProcessorClassId, IComponent::iid, kResultOk},
        {ProcessorClassId, IAudioProcessor::iid, kResultOk},
        {ControllerClassId, IEditController::iid, kResultOk},
        {ProcessorClassId, IEditController::iid, kNoInterface}, // two separate objects
        {ControllerClassId, IComponent::iid, kNoInterface},
        {FUID(1, 2, 3, 4), IComponent::iid, kNoInterface},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cid.toString() + " " + c.iid.toString());
        // object is preset to a non-null value, so each refusal must be seen to clear it.
        void* object = reinterpret_cast<void*>(1);
        EXPECT_EQ(factory->createInstance(c.cid, c.iid, &object), c.result);
        if (c.result == kResultOk) {
            ASSERT_NE(object, nullptr);
            // Created objects are released at once; only the result code and the interface matter.
            static_cast<FUnknown*>(object)->release();
        } else {
            EXPECT_EQ(object, nullptr);
        }
    }
}

// Creates both classes through the factory and connects them as a host does:
// the component's controller class, then the component state handed over.
class ModuleHost : public ModuleFactory {
protected:
    void SetUp() override {
        ModuleFactory::SetUp();
        // Stops if the base SetUp failed. The controller is created from the class id the
        // component reports, not from the known constant.
        if (HasFatalFailure()) return;
        ASSERT_EQ(factory->createInstance(ProcessorClassId, IComponent::iid, reinterpret_cast<void**>(&component)),
                  kResultOk);
        ASSERT_EQ(component->initialize(host), kResultOk);
        TUID controllerClass{};
        ASSERT_EQ(component->getControllerClassId(controllerClass), kResultOk);
        controllerCid = FUID::fromTUID(controllerClass);
        ASSERT_EQ(factory->createInstance(controllerClass, IEditController::iid,
                                          reinterpret_cast<void**>(&controller)),
                  kResultOk);
        ASSERT_EQ(controller->initialize(host), kResultOk);
    }
    void TearDown() override {
        // The controller is terminated and released before the component, both before the host,
        // and the base then releases the factory.
        if (controller != nullptr) {
            controller->terminate();
            controller->release();
        }
        if (component != nullptr) {
            component->terminate();
            component->release();
        }
        host->release();
        ModuleFactory::TearDown();
    }

    HostApplication* host = new HostApplication();
    IComponent* component = nullptr;
    IEditController* controller = nullptr;
    FUID controllerCid;
};

// The threads of this process, as the kernel lists them.
int threadCount() {
    int count = 0;
    // One entry per thread, skipping "." and "..". Returns 0 if the folder cannot be opened.
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(tasks))
            if (entry->d_name[0] != '.')
                ++count;
        closedir(tasks);
    }
    return count;
}

// A host process must not find threads of ours after loading the module or
// building its engine: the libraries behind it (FFTW, libsoxr with its OpenMP
// run time, STK) are linked, not started.
TEST(ModuleThreads, NoneStartWhenTheModuleLoadsOrBuildsItsEngine) {
    // Counted before loading, then compared after loading and again after the processor
    // initializes with a host.
    const int before = threadCount();
    LoadedModule module;
    ASSERT_NE(module.handle, nullptr) << module.error;
    EXPECT_EQ(threadCount(), before);
    IPluginFactory* factory = module.getFactory();
    ASSERT_NE(factory, nullptr);
    IComponent* component = nullptr;
    ASSERT_EQ(factory->createInstance(ProcessorClassId, IComponent::iid, reinterpret_cast<void**>(&component)),
              kResultOk);
    HostApplication* host = new HostApplication();
    EXPECT_EQ(component->initialize(host), kResultOk);
    EXPECT_EQ(threadCount(), before);
    component->terminate();
    component->release();
    host->release();
    factory->release();
}

TEST_F(ModuleHost, TheProcessorNamesTheControllerClass) {
    // The id the component reported in SetUp must match both the known controller id and the
    // factory's second class.
    EXPECT_EQ(controllerCid, ControllerClassId);
    PClassInfo info{};
    ASSERT_EQ(factory->getClassInfo(1, &info), kResultOk);
    EXPECT_TRUE(FUID::equal(info.cid, controllerCid));
}

TEST_F(ModuleHost, TheControllerFollowsTheProcessorsState) {
    // Mix (12) and the output faders, whose engine controls are "VolumeL"
    // and "VolumeR" but whose parameters are "OutL" (15) and "OutR" (14).
    MemoryStream stored;
    {
        // Built in the state's layout: a count of three, then id and value pairs for Mix (12),
        // OutL (15) and OutR (14). It is rewound so setState reads from the start.
        MemoryStream edit; // little-endian on this machine, as the stream is
        auto writeInt = [&edit](int32 value) { edit.write(&value, 4); };
        auto writeFloat = [&edit](float value) { edit.write(&value, 4); };
        writeInt(3);
        writeInt(12);
        writeFloat(0.25f);
        writeInt(15);
        writeFloat(0.125f);
        writeInt(14);
        writeFloat(0.75f);
        edit.rewind();
        ASSERT_EQ(component->setState(&edit), kResultOk);
    }
    // The component's own written state, not the hand-built stream, goes to the controller, so the
    // controller must read what getState writes.
    ASSERT_EQ(component->getState(&stored), kResultOk);
    stored.rewind();
    ASSERT_EQ(controller->setComponentState(&stored), kResultOk);
    EXPECT_EQ(controller->getParameterCount(), ProductParameterCount);
    // Exact equality holds because 0.25, 0.125 and 0.75 are exact floats. Parameters absent from
    // the stream keep their defaults: Mode 0.5 and Bypass 0.
    EXPECT_EQ(controller->getParamNormalized(Mix), 0.25);
    EXPECT_EQ(controller->getParamNormalized(OutL), 0.125);
    EXPECT_EQ(controller->getParamNormalized(OutR), 0.75);
    EXPECT_EQ(controller->getParamNormalized(Mode), 0.5);  // keeps its default
    EXPECT_EQ(controller->getParamNormalized(Bypass), 0.0);  // off
}

TEST_F(ModuleHost, TheEditorFindsItsSkinInTheBundle) {
    // The view takes the size of the bundle's background image, which only
    // the module's own Resources folder holds.
    IPlugView* view = controller->createView("editor");
    ASSERT_NE(view, nullptr);
    ViewRect size{};
    EXPECT_EQ(view->getSize(&size), kResultOk);
    EXPECT_EQ(size.getWidth(), 440);
    EXPECT_EQ(size.getHeight(), 700);
    // Of the two platform types checked, only X11 embedding is supported; the view cannot be
    // resized, and a "generic" view name gets no view.
    EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID), kResultTrue);
    EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeHWND), kResultFalse);
    EXPECT_EQ(view->canResize(), kResultFalse);
    view->release();
    EXPECT_EQ(controller->createView("generic"), nullptr);
}

} // namespace
