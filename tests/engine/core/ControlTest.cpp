// Control and Property: converters, the changed flag and the spin lock that
// the audio thread only ever tries.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "engine/core/Control.h"
#include "engine/core/Property.h"
#include "engine/core/QELException.h"
#include "tests/engine/ExceptionTestSupport.h"
#include "tests/support/RealTimeGuard.h"

namespace {

using qel::Control;
using qel::Property;
namespace kind = qel::property_kind;

// Builds a shared list of target properties, one per kind given, each with id -1.
// UnnumberedTargetsMatchTheFirst relies on that shared id. The list is shared so the test can read
// back what the Control writes into it.
std::shared_ptr<Control::PropertyList> targets(std::initializer_list<int32_t> kinds) {
    auto list = std::make_shared<Control::PropertyList>();
    for (int32_t k : kinds) list->push_back(std::make_shared<Property>(-1, "P", k, "G", "E"));
    return list;
}

using enginetest::messageOf;

// setProperties converts the current value, 0.25, into scalar targets at once and raises the
// changed flag. A vector target stays null until the first setValue, which gives it an empty
// vector when no vector converter is set.
TEST(Control, SetPropertiesGivesDefaultsOnce) {
    Control control("Gain", "Input Gain", 3, 0.25f);
    EXPECT_FALSE(control.isChanged());
    auto list = targets({kind::SCALAR, kind::VECTOR});
    control.setProperties(list);
    EXPECT_TRUE(control.isChanged());
    EXPECT_EQ((*list)[0]->getValue(), 0.25f);
    EXPECT_EQ((*list)[1]->getVectorValue(), nullptr);
    control.setValue(0.5f);
    EXPECT_EQ((*list)[0]->getValue(), 0.5f);
    ASSERT_NE((*list)[1]->getVectorValue(), nullptr);
    EXPECT_TRUE((*list)[1]->getVectorValue()->empty());
    // A second setProperties is refused even when the new list is empty.
    EXPECT_EQ(messageOf([&] { control.setProperties(targets({})); }), "Control: Properties are already set.");
}

TEST(Control, ConverterSettersFindTheirTargetById) {
    Control control("C", "C", 0, 0.5f);
    // Converter setters need the target list, so one called before setProperties throws.
    EXPECT_EQ(messageOf([&] { control.setScalarConverter(std::make_shared<Property>(), Control::identityConverter); }),
              "Control: Properties are not set.");
    auto list = targets({kind::SCALAR, kind::SCALAR, kind::VECTOR});
    (*list)[0]->setId(7);
    (*list)[1]->setId(8);
    (*list)[2]->setId(9);
    control.setProperties(list);
    // The flag is cleared here so the next steps can show which converter calls raise it.
    control.clearChanged();

    // Its id 42 matches no target, so the setter converts nothing and leaves the flag clear.
    auto stranger = std::make_shared<Property>(42, "P", kind::SCALAR, "G", "E");
    control.setScalarConverter(stranger, [](float v) { return v * 100.0f; });
    EXPECT_FALSE(control.isChanged());
    EXPECT_EQ((*list)[0]->getValue(), 0.5f);
    EXPECT_EQ((*list)[1]->getValue(), 0.5f);

    // Matching by id 8 applies the new converter to the current value at once: 0.5 × 10 = 5, and
    // the flag goes up.
    control.setScalarConverter((*list)[1], [](float v) { return v * 10.0f; });
    EXPECT_TRUE(control.isChanged());
    EXPECT_EQ((*list)[1]->getValue(), 5.0f);
    control.setVectorConverter((*list)[2], [](float v) { return std::make_shared<std::vector<float>>(2, v); });
    EXPECT_EQ(*(*list)[2]->getVectorValue(), (std::vector<float>{0.5f, 0.5f}));

    // Each target converts through its own converter: identity gives 0.25, ×10 gives 2.5, and the
    // vector one gives two copies of 0.25.
    control.setValue(0.25f);
    EXPECT_EQ((*list)[0]->getValue(), 0.25f);
    EXPECT_EQ((*list)[1]->getValue(), 2.5f);
    EXPECT_EQ(*(*list)[2]->getVectorValue(), (std::vector<float>{0.25f, 0.25f}));
}

// Both targets carry id -1, so the converter meant for the second one lands on the first. The
// first becomes -1 and the second keeps the plain 1.
TEST(Control, UnnumberedTargetsMatchTheFirst) {
    Control control("C", "C", 0, 1.0f);
    auto list = targets({kind::SCALAR, kind::SCALAR});
    control.setProperties(list);
    control.setScalarConverter((*list)[1], [](float v) { return -v; });
    EXPECT_EQ((*list)[0]->getValue(), -1.0f);
    EXPECT_EQ((*list)[1]->getValue(), 1.0f);
}

TEST(Control, FailuresReleaseTheLockAndKeepTheFlag) {
    Control control("C", "C", 0, 0.0f);
    // Kind 5 is neither scalar nor vector, so converting the second target throws.
    auto list = targets({kind::SCALAR, 5});
    control.setProperties(list);
    control.clearChanged();
    EXPECT_EQ(messageOf([&] { control.setValue(0.75f); }), "Control: Unknown property type: 5");
    // Conversion walks the list in order; a failure leaves the flag clear, so the partial change
    // is not announced.
    EXPECT_EQ((*list)[0]->getValue(), 0.75f); // targets before the bad one are converted
    EXPECT_FALSE(control.isChanged());
    EXPECT_FALSE(control.tryLock()); // released on the way out
    // tryLock returned false because it took the free lock, so the test must release it.
    control.unlock();

    Control throwing("T", "T", 0, 0.0f);
    auto one = targets({kind::SCALAR});
    throwing.setProperties(one);
    // A converter's own exception passes out of setValue with its message unchanged, and the lock
    // is still released.
    throwing.setScalarConverter((*one)[0], [](float v) -> float {
        if (v > 0.5f) throw qel::QELException("too loud");
        return v;
    });
    EXPECT_EQ(messageOf([&] { throwing.setValue(0.9f); }), "too loud");
    EXPECT_FALSE(throwing.tryLock());
    throwing.unlock();
    // An empty std::function is rejected, and the message carries the control's name.
    EXPECT_EQ(messageOf([&] { throwing.setScalarConverter((*one)[0], {}); }),
              "Control: Empty converter. Control name: T");
}

// With no targets, setValue still stores the value and raises the flag.
TEST(Control, NoTargetsStillRaisesTheFlag) {
    Control control("C", "C", 0, 0.0f);
    control.setProperties(targets({}));
    control.clearChanged();
    control.setValue(0.3f);
    EXPECT_EQ(control.getValue(), 0.3f);
    EXPECT_TRUE(control.isChanged());
}

TEST(Control, TryLockReportsAHeldLock) {
    Control control;
    // tryLock returns false when it takes the lock and true when the lock is already held. Each
    // false must therefore be paired with an unlock.
    EXPECT_FALSE(control.tryLock());
    EXPECT_TRUE(control.tryLock());
    control.unlock();
    EXPECT_FALSE(control.tryLock());
    control.unlock();
}

// A writer parked inside setValue holds the lock; the audio side's tryLock
// must come straight back with "held" rather than wait for it.
TEST(Control, TryLockNeverWaitsForAWriter) {
    Control control("C", "C", 0, 0.0f);
    auto list = targets({kind::SCALAR});
    control.setProperties(list);
    std::atomic<bool> parkWriter{false};
    std::atomic<bool> insideConverter{false};
    std::atomic<bool> releaseWriter{false};
    control.setScalarConverter((*list)[0], [&](float v) {
        if (!parkWriter) return v;
        insideConverter = true;
        while (!releaseWriter) std::this_thread::yield();
        return v;
    });
    parkWriter = true;

    // The writer parks inside the converter while holding the lock. The loop below waits until it
    // is really there.
    std::thread writer([&] { control.setValue(0.8f); });
    while (!insideConverter) std::this_thread::yield();

    auto reader = std::async(std::launch::async, [&] {
        int held = 0;
        // Every one of the 1000 calls should report the lock as held without blocking.
        for (int i = 0; i < 1000; ++i) held += control.tryLock() ? 1 : 0;
        return held;
    });
    // A blocking tryLock would make the reader miss the 10-second wait, so the test fails instead
    // of hanging.
    const bool readerFinished = reader.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    // The writer is released before the assertion, so join and the future's destructor cannot hang
    // even when the reader was stuck.
    releaseWriter = true;
    writer.join();
    ASSERT_TRUE(readerFinished);
    EXPECT_EQ(reader.get(), 1000);
    EXPECT_FALSE(control.tryLock()); // the writer released it
    control.unlock();
    // The writer's value went through the identity converter once the writer was let go.
    EXPECT_EQ((*list)[0]->getValue(), 0.8f);
}

// The other direction: while the driver holds the lock, a writer waits and
// its value lands only after unlock.
TEST(Control, WriterWaitsWhileTheLockIsHeld) {
    Control control("C", "C", 0, 0.0f);
    auto list = targets({kind::SCALAR});
    control.setProperties(list);
    control.clearChanged();
    // The test thread holds the lock for the whole wait, standing in for the driver.
    ASSERT_FALSE(control.tryLock());
    auto writer = std::async(std::launch::async, [&] { control.setValue(0.6f); });
    EXPECT_EQ(writer.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    // setValue stores neither value nor flag before it gets the lock; both are still at their old
    // state after 50 ms.
    EXPECT_EQ(control.getValue(), 0.0f);
    EXPECT_FALSE(control.isChanged());
    control.unlock();
    // get waits for the writer, which can finish only once the lock is free.
    writer.get();
    EXPECT_EQ(control.getValue(), 0.6f);
    EXPECT_EQ((*list)[0]->getValue(), 0.6f);
    EXPECT_TRUE(control.isChanged());
}

// The audio thread's write: even while a main-thread writer holds the lock it
// stores the value and raises the flag at once, under the real-time guard;
// the conversion waits for the lock's next holder.
TEST(Control, PostNeverWaitsAndConvertsUnderTheLock) {
    Control control("C", "C", 0, 0.0f);
    auto list = targets({kind::SCALAR});
    control.setProperties(list);
    // Installing the ×2 converter converts the current 0 into the target, giving 0.
    control.setScalarConverter((*list)[0], [](float v) { return 2.0f * v; });
    control.clearChanged();
    ASSERT_FALSE(control.tryLock()); // a writer is inside setValue
    EXPECT_TRUE(runsInRealTime([&] { control.postValue(0.25f); }));
    EXPECT_EQ(control.getValue(), 0.25f);
    EXPECT_TRUE(control.isChanged());
    // The target is still 0 because postValue stores only the raw value and defers the conversion.
    EXPECT_EQ((*list)[0]->getValue(), 0.0f);
    // convertPosted is called while the test still holds the lock, and gives 2 × 0.25 = 0.5.
    control.convertPosted();
    control.unlock();
    EXPECT_EQ((*list)[0]->getValue(), 0.5f);

    (*list)[0]->setValue(-1.0f);
    // The post was consumed by the last convertPosted, so -1 written straight into the property
    // survives.
    control.convertPosted(); // nothing posted since
    EXPECT_EQ((*list)[0]->getValue(), -1.0f);

    // A later setValue wins over an earlier post and takes its conversion along.
    control.postValue(0.75f);
    control.setValue(0.125f);
    control.convertPosted();
    // setValue converted 0.125 × 2 = 0.25 and dropped the pending 0.75. Otherwise convertPosted
    // would give 1.5.
    EXPECT_EQ((*list)[0]->getValue(), 0.25f);
}

TEST(Control, UIProperties) {
    Control control;
    // Numbers are read leniently: " 12px" gives 12 and "-3" gives -3. HeightOfOneImage keeps its
    // fraction.
    control.setUIProperties({{"Image", "knob.png"}, {"ControlType", "Knob"}, {"X", " 12px"}, {"Y", "-3"},
                             {"Width", "40"}, {"Height", "41"}, {"NumberOfImages", "64"},
                             {"HeightOfOneImage", "40.5"}});
    EXPECT_EQ(control.getImage(), "knob.png");
    EXPECT_EQ(control.getControlType(), "Knob");
    EXPECT_EQ(control.getX(), 12);
    EXPECT_EQ(control.getY(), -3);
    EXPECT_EQ(control.getWidth(), 40);
    EXPECT_EQ(control.getHeight(), 41);
    EXPECT_EQ(control.getNumberOfImages(), 64);
    EXPECT_EQ(control.getHeightOfOneImage(), 40.5);
    // An empty map leaves the image and position as they were, but resets the image count and
    // image height to -1.
    control.setUIProperties({});
    EXPECT_EQ(control.getImage(), "knob.png");
    EXPECT_EQ(control.getX(), 12);
    EXPECT_EQ(control.getNumberOfImages(), -1);
    EXPECT_EQ(control.getHeightOfOneImage(), -1.0);
}

} // namespace
