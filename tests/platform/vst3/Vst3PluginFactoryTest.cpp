// The class factory as hosts query it: factory info, the class entries in
// all three forms, instances with the interface asked for, and a factory
// slot that never keeps a dead factory.

#include <string>

#include <gtest/gtest.h>

#include "platform/vst3/AudioEffect.h"
#include "platform/vst3/EditController.h"
#include "platform/vst3/PluginFactory.h"
#include "platform/vst3/StringConvert.h"

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

constexpr FUID kProcessorCid{0x01234567, 0x89ABCDEF, 0x01234567, 0x89ABCDEF};
constexpr FUID kControllerCid{0xFEDCBA98, 0x76543210, 0xFEDCBA98, 0x76543210};

// This counter is shared by every test in the file, so each test must release every processor it
// creates for later counts to start at zero.
int liveInstances = 0;

class CountedProcessor : public AudioEffect {
public:
    CountedProcessor() { ++liveInstances; }

protected:
    ~CountedProcessor() override { --liveInstances; }
};

// Casting to one interface picks a single FUnknown base to return. The factory then queries the
// interface the caller asked for.
FUnknown* createProcessor(void*) { return static_cast<IAudioProcessor*>(new CountedProcessor); }
FUnknown* createController(void*) { return static_cast<IEditController*>(new EditController); }
// The throw lets a test check that `createInstance` turns a throwing create function into
// `kInternalError`.
FUnknown* createThrowing(void*) { throw std::runtime_error("no"); }

// Registration order gives the processor index 0 and the controller index 1, which
// `DescribesItsMakerAndClasses` relies on.
PluginFactory* makeFactory() {
    auto* factory = new PluginFactory(
        PluginFactory::makeFactoryInfo("Vellmoor", "https://example.invalid", "mailto:info@example.invalid"));
    EXPECT_TRUE(factory->registerClass(
        PluginFactory::makeClassInfo2(kProcessorCid, PClassInfo::kManyInstances, kVstAudioEffectClass, "QuorvexFree",
                                      kDistributable, "Fx", "", "1.0.5.0", "VST 3.6.0"),
        &createProcessor));
    EXPECT_TRUE(factory->registerClass(
        PluginFactory::makeClassInfo2(kControllerCid, PClassInfo::kManyInstances, kVstComponentControllerClass,
                                      "QuorvexFreeController", 0, "", "", "1.0.5.0", "VST 3.6.0"),
        &createController));
    return factory;
}

struct FactoryFixture : ::testing::Test {
    // Each test gets a fresh factory holding the single reference from `new`. The fixture's
    // destructor gives it back, so tests must balance any references they add.
    PluginFactory* factory = makeFactory();
    ~FactoryFixture() override { factory->release(); }
};

using Vst3PluginFactory = FactoryFixture;

TEST_F(Vst3PluginFactory, DescribesItsMakerAndClasses) {
    PFactoryInfo info{};
    ASSERT_EQ(factory->getFactoryInfo(&info), kResultOk);
    EXPECT_STREQ(info.vendor, "Vellmoor");
    EXPECT_STREQ(info.email, "mailto:info@example.invalid");
    // Only the Unicode flag is set.
    EXPECT_EQ(info.flags, PFactoryInfo::kUnicode);
    EXPECT_EQ(factory->getFactoryInfo(nullptr), kInvalidArgument);
    ASSERT_EQ(factory->countClasses(), 2);

    struct Case {
        const FUID& cid;
        const char* category;
        const char* name;
        uint32 flags;
        const char* subCategories;
    } const cases[] = {
        {kProcessorCid, "Audio Module Class", "QuorvexFree", 1, "Fx"},
        {kControllerCid, "Component Controller Class", "QuorvexFreeController", 0, ""},
    };
    for (int32 i = 0; i < 2; ++i) {
        const Case& c = cases[i];
        PClassInfo info1{};
        ASSERT_EQ(factory->getClassInfo(i, &info1), kResultOk);
        EXPECT_TRUE(FUID::equal(info1.cid, c.cid));
        EXPECT_EQ(info1.cardinality, 0x7FFFFFFF);
        EXPECT_STREQ(info1.category, c.category);
        EXPECT_STREQ(info1.name, c.name);

        PClassInfo2 info2{};
        ASSERT_EQ(factory->getClassInfo2(i, &info2), kResultOk);
        EXPECT_TRUE(FUID::equal(info2.cid, c.cid));
        EXPECT_STREQ(info2.name, c.name);
        EXPECT_EQ(info2.classFlags, c.flags);
        EXPECT_STREQ(info2.subCategories, c.subCategories);
        // The class vendor was registered empty, so it is not filled in from the factory's vendor.
        EXPECT_STREQ(info2.vendor, "");
        EXPECT_STREQ(info2.version, "1.0.5.0");
        EXPECT_STREQ(info2.sdkVersion, "VST 3.6.0");

        PClassInfoW infoW{};
        ASSERT_EQ(factory->getClassInfoUnicode(i, &infoW), kResultOk);
        EXPECT_TRUE(FUID::equal(infoW.cid, c.cid));
        EXPECT_STREQ(infoW.category, c.category);
        // The Unicode form holds names as wide strings, so they are converted back to UTF-8 before
        // comparing.
        EXPECT_EQ(StringConvert::toUtf8(infoW.name), c.name);
        EXPECT_EQ(infoW.classFlags, c.flags);
        EXPECT_EQ(StringConvert::toUtf8(infoW.version), "1.0.5.0");
        EXPECT_EQ(StringConvert::toUtf8(infoW.sdkVersion), "VST 3.6.0");
    }
    PClassInfo2 info2{};
    // Index 2 is one past the two classes, and -1 is negative. Both are rejected.
    EXPECT_EQ(factory->getClassInfo2(2, &info2), kInvalidArgument);
    EXPECT_EQ(factory->getClassInfo2(-1, &info2), kInvalidArgument);
}

TEST_F(Vst3PluginFactory, AnswersAllThreeFactoryInterfaces) {
    for (const FUID* iid : {&IPluginFactory::iid, &IPluginFactory2::iid, &IPluginFactory3::iid, &FUnknown::iid}) {
        void* obj = nullptr;
        // Each successful query adds a reference, released at once. That keeps the fixture's
        // release the last one.
        ASSERT_EQ(factory->queryInterface(*iid, &obj), kResultOk) << iid->toString();
        EXPECT_EQ(obj, static_cast<IPluginFactory3*>(factory));
        factory->release();
    }
}

TEST_F(Vst3PluginFactory, CreatesInstancesWithTheInterfaceAskedFor) {
    void* obj = nullptr;
    ASSERT_EQ(factory->createInstance(kProcessorCid, IComponent::iid, &obj), kResultOk);
    auto* component = static_cast<IComponent*>(obj);
    // Before this, the counter is 1: exactly one processor is alive, the one just created.
    EXPECT_EQ(liveInstances, 1);
    EXPECT_EQ(component->release(), 0u); // the caller held the only reference
    EXPECT_EQ(liveInstances, 0);

    ASSERT_EQ(factory->createInstance(kControllerCid, IEditController::iid, &obj), kResultOk);
    static_cast<IEditController*>(obj)->release();

    // An interface the class lacks: nothing handed out, nothing leaked.
    obj = reinterpret_cast<void*>(1);
    // The class exists but lacks the interface. The factory must discard the instance it built, so
    // the count stays at 0.
    EXPECT_EQ(factory->createInstance(kProcessorCid, IEditController::iid, &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(liveInstances, 0);
    // An unknown class.
    obj = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory->createInstance(FUnknown::iid, IComponent::iid, &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
    // A null out pointer is an argument error even for a valid class and interface.
    EXPECT_EQ(factory->createInstance(kProcessorCid, IComponent::iid, nullptr), kInvalidArgument);
}

TEST_F(Vst3PluginFactory, KeepsExceptionsAndDuplicatesOut) {
    // Class with cardinality 1 whose create function throws.
    const FUID throwingCid{1, 2, 3, 4};
    ASSERT_TRUE(factory->registerClass(
        PluginFactory::makeClassInfo2(throwingCid, 1, kVstAudioEffectClass, "T", 0, "Fx", "", "1", "VST 3.6.0"),
        &createThrowing));
    void* obj = nullptr;
    EXPECT_EQ(factory->createInstance(throwingCid, IComponent::iid, &obj), kInternalError);
    EXPECT_EQ(obj, nullptr);
    // A duplicate class id is refused, even with a different name. So is an empty entry with no
    // create function. The count of 3 is the fixture's two classes plus the throwing one.
    EXPECT_FALSE(factory->registerClass(
        PluginFactory::makeClassInfo2(kProcessorCid, 1, kVstAudioEffectClass, "Dup", 0, "", "", "1", "x"),
        &createProcessor));
    EXPECT_FALSE(factory->registerClass(PClassInfo2{}, nullptr));
    EXPECT_EQ(factory->countClasses(), 3);
}

TEST(Vst3PluginFactorySlot, ClearsTheModuleSlotWhenTheLastReferenceGoes) {
    PluginFactory* slot = makeFactory();
    // The factory stores the address of `slot` and sets it to null when its count reaches zero.
    // The variable must outlive the factory.
    slot->clearOnDestroy(&slot);
    slot->addRef(); // a second user, as with a second GetPluginFactory call
    // The count goes from 2 back to 1, so the slot must still point to the live factory.
    slot->release();
    EXPECT_NE(slot, nullptr);
    slot->release();
    EXPECT_EQ(slot, nullptr);
}

TEST(Vst3PluginFactoryFields, CutsLongTextsAndTerminatesThem) {
    const std::string longName(100, 'n');
    // A 100-character name is cut to 63 characters, leaving room for the terminating zero.
    const PClassInfo2 info = PluginFactory::makeClassInfo2(FUID{}, 1, "c", longName, 0, "", "", "", "");
    EXPECT_EQ(std::string(info.name), std::string(63, 'n'));
    const PFactoryInfo factoryInfo = PluginFactory::makeFactoryInfo(std::string(70, 'v'), "", "");
    // The vendor field is cut the same way: 70 characters become 63.
    EXPECT_EQ(std::string(factoryInfo.vendor).size(), 63u);
}

} // namespace
