// Reference counting and queryInterface of the helper bases, and a call into
// an object the way a C host makes it: through the raw vtable with `this` as
// the first argument.

#include <gtest/gtest.h>

#include "platform/vst3/AudioEffect.h"
#include "platform/vst3/EditControllerEx1.h"
#include "platform/vst3host/MemoryStream.h"

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

// The effect reports its own destruction through a flag owned by the test, and records the last
// `setActive` argument. This lets the tests see which vtable slot ran and when the final release
// deletes the object.
class CountedEffect : public AudioEffect {
public:
    explicit CountedEffect(bool* destroyed) : destroyed(destroyed) {}
    tresult setActive(TBool state) override {
        lastActive = state;
        return kResultOk;
    }
    // Starts at -1, so a value of 1 proves `setActive` actually ran and was not simply left at the
    // default.
    int lastActive = -1;

protected:
    // The destructor is protected, so the object can only go away through `release`. The flag
    // pointed to must outlive the object.
    ~CountedEffect() override { *destroyed = true; }

private:
    bool* destroyed;
};

// The out pointer starts as a non-null sentinel. A success that forgot to write it would then
// return 1, not a plausible null. Each successful query also adds a reference the caller must
// release.
void* query(FUnknown* object, const FUID& iid) {
    void* obj = reinterpret_cast<void*>(1);
    const tresult result = object->queryInterface(iid, &obj);
    return result == kResultOk ? obj : nullptr;
}

TEST(Vst3Objects, AudioEffectAnswersItsInterfacesWithTheRightSubObjects) {
    bool destroyed = false;
    auto* effect = new CountedEffect(&destroyed);
    IComponent* component = effect;

    struct Case {
        const char* name;
        const FUID& iid;
        void* expected;
    } const cases[] = {
        {"FUnknown", FUnknown::iid, static_cast<FUnknown*>(static_cast<IComponent*>(effect))},
        {"IPluginBase", IPluginBase::iid, static_cast<IPluginBase*>(effect)},
        {"IComponent", IComponent::iid, static_cast<IComponent*>(effect)},
        {"IAudioProcessor", IAudioProcessor::iid, static_cast<IAudioProcessor*>(effect)},
        {"IConnectionPoint", IConnectionPoint::iid, static_cast<IConnectionPoint*>(effect)},
    };
    // Counting starts at 1 for the reference held by `new`. After the five cases it is 6, and
    // after the query at 203 it is 7. `addRef` at 205 must then return 8, and the release loop
    // runs 8 times.
    uint32 expectedCount = 1;
    for (const Case& c : cases) {
        EXPECT_EQ(query(component, c.iid), c.expected) << c.name;
        ++expectedCount;
    }
    // Asked through another interface, FUnknown is still the same object.
    IAudioProcessor* processor = effect;
    EXPECT_EQ(query(processor, FUnknown::iid), cases[0].expected);
    ++expectedCount;
    EXPECT_EQ(component->addRef(), expectedCount + 1); // every answer added one reference
    ++expectedCount;

    void* obj = reinterpret_cast<void*>(1);
    // A failed query must still write null, so the sentinel must not survive.
    EXPECT_EQ(component->queryInterface(IEditController::iid, &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
    // A null out pointer is rejected as an argument error. A null id is reported as no such
    // interface.
    EXPECT_EQ(component->queryInterface(IComponent::iid, nullptr), kInvalidArgument);
    EXPECT_EQ(component->queryInterface(nullptr, &obj), kNoInterface);

    // Releasing through the processor interface proves all interfaces share one count. The check
    // before each release proves nothing deleted the object early.
    for (uint32 i = 0; i < expectedCount; ++i) {
        EXPECT_FALSE(destroyed);
        processor->release();
    }
    EXPECT_TRUE(destroyed); // the last release deleted it
}

TEST(Vst3Objects, ACHostCallsTheRightSlotWithThisFirst) {
    bool destroyed = false;
    auto* effect = new CountedEffect(&destroyed);
    IComponent* component = effect;

    // What a host written in C does: vtable[11] of the IComponent pointer is setActive.
    using SetActiveFn = tresult (*)(void* self, TBool state);
    using QueryFn = tresult (*)(void* self, const char* iid, void** obj);
    using ReleaseFn = uint32 (*)(void* self);
    // The first word of the interface pointer is its vtable. The code calls slots 0 and 2 as
    // queryInterface and release, for both interfaces.
    void** vtable = *reinterpret_cast<void***>(component);
    EXPECT_EQ(reinterpret_cast<SetActiveFn>(vtable[11])(component, 1), kResultOk);
    EXPECT_EQ(effect->lastActive, 1);

    void* processor = nullptr;
    ASSERT_EQ(reinterpret_cast<QueryFn>(vtable[0])(component, IAudioProcessor::iid, &processor), kResultOk);
    void** processorVtable = *reinterpret_cast<void***>(processor);
    using CanProcessFn = tresult (*)(void* self, int32 size);
    // The test uses slot 5 of the processor's vtable as the sample-size check. 32-bit samples are
    // accepted and 64-bit samples are refused.
    EXPECT_EQ(reinterpret_cast<CanProcessFn>(processorVtable[5])(processor, kSample32), kResultTrue);
    EXPECT_EQ(reinterpret_cast<CanProcessFn>(processorVtable[5])(processor, kSample64), kResultFalse);

    reinterpret_cast<ReleaseFn>(processorVtable[2])(processor);
    // Two references were held, one from `new` and one from the query. After this release the
    // count is 0 and the object is deleted.
    EXPECT_EQ(reinterpret_cast<ReleaseFn>(vtable[2])(component), 0u);
    EXPECT_TRUE(destroyed);
}

TEST(Vst3Objects, ControllerWithUnitsKeepsOneIdentityAndOneCount) {
    auto* controller = new EditControllerEx1;
    IEditController* edit = controller;
    // Successful queries at 249 and 251 to 253 add one reference each on top of the one from
    // `new`, so the count is 5. The refused query at 254 adds none. So `addRef` returns 6, the
    // release at 257 returns 5, the loop brings it to 1, and the last release returns 0.
    IUnitInfo* units = static_cast<IUnitInfo*>(query(edit, IUnitInfo::iid));
    ASSERT_EQ(units, static_cast<IUnitInfo*>(controller));
    // FUnknown must come back as the IEditController pointer even when it is asked through
    // IUnitInfo.
    EXPECT_EQ(query(units, FUnknown::iid), static_cast<FUnknown*>(edit)); // FUnknown via the first interface
    EXPECT_EQ(query(units, IEditController2::iid), static_cast<IEditController2*>(controller));
    EXPECT_EQ(query(units, IConnectionPoint::iid), static_cast<IConnectionPoint*>(controller));
    EXPECT_EQ(query(edit, IAudioProcessor::iid), nullptr);
    // Counts through either base are the same count.
    EXPECT_EQ(units->addRef(), 6u);
    EXPECT_EQ(edit->release(), 5u);
    for (int i = 0; i < 4; ++i)
        edit->release();
    EXPECT_EQ(units->release(), 0u);
}

} // namespace
