// The hand-off of a value from writer threads to the audio thread: the
// latest value wins, the reader never waits, a writer waits for the reader.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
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

// Several readers, each with the number of the last value it took: every
// reader takes each latest value once, whoever took it before, and the
// changed flag is left to the single reader.
TEST(ValueHandOff, SerialTakeHandsTheLatestValueToEveryReader) {
    Slot slot(0.5f);
    std::uint64_t first = 0;
    std::uint64_t second = 0;
    float taken = -1.0f;
    EXPECT_EQ(slot.getSerial(), 0u);
    EXPECT_FALSE(slot.tryTake(taken, first)) << "the initial value is not a stored one";
    EXPECT_EQ(taken, -1.0f);

    slot.set(0.25f);
    slot.set(0.75f);
    EXPECT_TRUE(runsInRealTime([&] {
        EXPECT_TRUE(slot.tryTake(taken, first));
        EXPECT_FALSE(slot.tryTake(taken, first));
    }));
    EXPECT_EQ(taken, 0.75f);
    EXPECT_EQ(first, 2u);
    EXPECT_TRUE(slot.isChanged());

    slot.post(0.125f);
    ASSERT_FALSE(slot.tryLock());
    EXPECT_FALSE(slot.tryTake(taken, second)) << "a held lock refuses the take";
    EXPECT_EQ(second, 0u);
    slot.unlock();
    EXPECT_TRUE(slot.tryTake(taken, second));
    EXPECT_EQ(taken, 0.125f);
    EXPECT_EQ(second, 3u);
    EXPECT_TRUE(slot.tryTake(taken, first));
    EXPECT_EQ(taken, 0.125f);
    EXPECT_EQ(first, 3u);
    EXPECT_TRUE(slot.isChanged());
    EXPECT_TRUE(slot.tryTake(taken));
    EXPECT_FALSE(slot.tryTake(taken, first));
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

// Stores 1, 2, ... last on a thread of its own, even values with set and odd
// ones with post.
std::thread countingWriter(Slot& slot, int last) {
    return std::thread([&slot, last] {
        for (int v = 1; v <= last; ++v) {
            if (v % 2 == 0)
                slot.set(static_cast<float>(v));
            else
                slot.post(static_cast<float>(v));
        }
    });
}

// A writer counting up against a reader taking as it can: every take is a
// value the writer stored, never an older one than the last take, and once the
// writer is done the last value is waiting.
TEST(ValueHandOffThreads, ReaderSeesEveryValueInOrderAndEndsWithTheLatest) {
    Slot slot(0.0f);
    constexpr int Last = 20000;
    std::thread writer = countingWriter(slot, Last);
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

// Two readers taking by number against a writer counting up: each sees the
// values in order, only values the writer stored, and ends with the latest.
TEST(ValueHandOffThreads, SerialReadersEachSeeTheValuesInOrderAndEndWithTheLatest) {
    Slot slot(0.0f);
    constexpr int Last = 20000;
    std::thread writer = countingWriter(slot, Last);
    std::uint64_t seen[2] = {0, 0};
    float previous[2] = {0.0f, 0.0f};
    bool ordered = true;
    while (previous[0] < static_cast<float>(Last) || previous[1] < static_cast<float>(Last)) {
        for (int r = 0; r < 2; ++r) {
            float taken = 0.0f;
            if (!slot.tryTake(taken, seen[r])) continue;
            ordered = ordered && taken >= previous[r] && taken == static_cast<float>(static_cast<int>(taken));
            previous[r] = taken;
        }
    }
    writer.join();
    EXPECT_TRUE(ordered);
    EXPECT_EQ(seen[0], static_cast<std::uint64_t>(Last));
    EXPECT_EQ(seen[1], static_cast<std::uint64_t>(Last));
    float taken = 0.0f;
    EXPECT_FALSE(slot.tryTake(taken, seen[0]));
}

} // namespace
