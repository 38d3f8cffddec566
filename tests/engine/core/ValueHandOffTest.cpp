// The hand-off of a value from writer threads to the audio thread: the
// latest value wins, the reader never waits, a writer waits for the reader.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>

#include "engine/core/ValueHandOff.h"
#include "tests/support/RealTimeGuard.h"

namespace {

using Slot = qel::ValueHandOff<float>;

TEST(ValueHandOff, LatestValueWinsAndIsTakenOnce) {
    Slot slot(0.5f);
    float taken = -1.0f;
    EXPECT_FALSE(slot.tryTake(taken)) << "nothing stored yet";
    EXPECT_EQ(taken, -1.0f);
    EXPECT_EQ(slot.load(), 0.5f);

    slot.set(0.25f);
    slot.set(0.75f);
    slot.post(0.125f);
    EXPECT_EQ(slot.load(), 0.125f);
    EXPECT_TRUE(slot.tryTake(taken));
    EXPECT_EQ(taken, 0.125f);
    EXPECT_FALSE(slot.isChanged());
    taken = -1.0f;
    EXPECT_FALSE(slot.tryTake(taken));
    EXPECT_EQ(taken, -1.0f);
}

// The reader finds the lock held: it leaves everything for its next turn.
TEST(ValueHandOff, HeldLockLeavesTheValueForTheNextTake) {
    Slot slot;
    slot.set(0.5f);
    ASSERT_FALSE(slot.tryLock());
    EXPECT_TRUE(slot.isLocked());
    float taken = -1.0f;
    EXPECT_FALSE(slot.tryTake(taken));
    EXPECT_TRUE(slot.isChanged());
    EXPECT_TRUE(slot.isLocked()) << "a failed take leaves the lock to its holder";
    slot.unlock();
    EXPECT_TRUE(slot.tryTake(taken));
    EXPECT_EQ(taken, 0.5f);
    EXPECT_FALSE(slot.isLocked());
}

TEST(ValueHandOff, TryLockAnswersWhetherSomebodyElseHoldsIt) {
    Slot slot;
    EXPECT_FALSE(slot.tryLock());
    EXPECT_TRUE(slot.tryLock());
    {
        const Slot::TryHold hold(slot);
        EXPECT_FALSE(hold.isHeld());
    }
    EXPECT_TRUE(slot.isLocked()) << "a hold that was not taken releases nothing";
    slot.unlock();
    {
        const Slot::TryHold hold(slot);
        EXPECT_TRUE(hold.isHeld());
        EXPECT_TRUE(slot.isLocked());
    }
    EXPECT_FALSE(slot.isLocked());
}

// A stored value supersedes an earlier post; a post after it is marked again.
TEST(ValueHandOff, PostedMarkIsTakenOnceAndClearedByAStore) {
    Slot slot;
    slot.post(0.25f);
    EXPECT_TRUE(slot.isChanged());
    EXPECT_TRUE(slot.takePosted());
    EXPECT_FALSE(slot.takePosted());

    slot.post(0.5f);
    {
        Slot::Write write(slot);
        write.store(0.75f);
    }
    EXPECT_FALSE(slot.takePosted());
    EXPECT_EQ(slot.load(), 0.75f);
    EXPECT_TRUE(slot.isChanged()) << "the post's flag stays until a reader takes it";
}

// Whatever leaves a writer's scope releases the lock; the flag is raised
// only by what the writer did before it failed.
TEST(ValueHandOff, WriteReleasesTheLockOnEveryWayOut) {
    Slot slot;
    EXPECT_THROW(
        {
            Slot::Write write(slot);
            write.store(0.5f);
            throw std::runtime_error("converter failed");
        },
        std::runtime_error);
    EXPECT_FALSE(slot.isLocked());
    EXPECT_FALSE(slot.isChanged());
    EXPECT_EQ(slot.load(), 0.5f);
}

TEST(ValueHandOff, ReaderSideIsRealTime) {
    Slot slot;
    slot.set(0.5f);
    float taken = 0.0f;
    EXPECT_TRUE(runsInRealTime([&] {
        slot.post(0.25f);
        EXPECT_TRUE(slot.tryTake(taken));
        EXPECT_FALSE(slot.tryTake(taken));
        EXPECT_FALSE(slot.tryLock());
        EXPECT_TRUE(slot.tryLock());
        slot.unlock();
    }));
    EXPECT_EQ(taken, 0.25f);
}

// A writer parked inside its hold: the reader comes straight back every time.
TEST(ValueHandOffThreads, ReaderNeverWaitsForAParkedWriter) {
    Slot slot;
    std::atomic<bool> parked{false};
    std::atomic<bool> release{false};
    std::thread writer([&] {
        Slot::Write write(slot);
        write.store(0.5f);
        parked = true;
        while (!release) std::this_thread::yield();
        slot.markChanged();
    });
    while (!parked) std::this_thread::yield();
    auto reader = std::async(std::launch::async, [&] {
        int refused = 0;
        float taken = 0.0f;
        for (int i = 0; i < 1000; ++i) refused += slot.tryTake(taken) ? 0 : 1;
        return refused;
    });
    const bool finished = reader.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    release = true;
    writer.join();
    ASSERT_TRUE(finished);
    EXPECT_EQ(reader.get(), 1000);
    float taken = 0.0f;
    EXPECT_TRUE(slot.tryTake(taken));
    EXPECT_EQ(taken, 0.5f);
}

// The other direction: while the reader holds the lock a writer waits, and
// its value lands after the release.
TEST(ValueHandOffThreads, WriterWaitsForTheReadersHold) {
    Slot slot;
    auto hold = std::make_unique<Slot::TryHold>(slot);
    ASSERT_TRUE(hold->isHeld());
    auto writer = std::async(std::launch::async, [&] { slot.set(0.5f); });
    EXPECT_EQ(writer.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    EXPECT_EQ(slot.load(), 0.0f);
    EXPECT_FALSE(slot.isChanged());
    hold.reset();
    writer.get();
    EXPECT_EQ(slot.load(), 0.5f);
    EXPECT_TRUE(slot.isChanged());
}

// A writer counting up against a reader taking as it can: every take is a
// value the writer stored, never an older one than the last take, and once the
// writer is done the last value is waiting.
TEST(ValueHandOffThreads, ReaderSeesEveryValueInOrderAndEndsWithTheLatest) {
    Slot slot(0.0f);
    constexpr int Last = 20000;
    std::thread writer([&] {
        for (int v = 1; v <= Last; ++v) {
            if (v % 2 == 0)
                slot.set(static_cast<float>(v));
            else
                slot.post(static_cast<float>(v));
        }
    });
    float previous = 0.0f;
    bool ordered = true;
    int takes = 0;
    float taken = 0.0f;
    while (previous < static_cast<float>(Last)) {
        if (!slot.tryTake(taken)) continue;
        ++takes;
        ordered = ordered && taken >= previous && taken == static_cast<float>(static_cast<int>(taken));
        previous = taken;
    }
    writer.join();
    EXPECT_TRUE(ordered);
    EXPECT_GT(takes, 0);
    EXPECT_EQ(slot.load(), static_cast<float>(Last));
}

} // namespace
