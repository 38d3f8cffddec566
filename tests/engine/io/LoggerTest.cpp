/*
 * Checks the process-wide Logger: one instance at a time, release tokens that only the installing
 * caller can use, level filtering, and a bounded queue that a writer drains in order. When the
 * queue is full, messages are dropped and counted rather than waited on. RecordingLogger sends log
 * calls through enqueue and blocks its write on a shared Sink. A test can therefore stall the
 * writer, fill the queue and check which messages arrive once the sink reopens. Other cases check
 * logging from another thread while instances are swapped, truncation of long messages, and the
 * timestamp format.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "engine/io/Logger.h"
#include "engine/core/QELException.h"
#include "tests/engine/ExceptionTestSupport.h"
#include "tests/support/RealTimeGuard.h"

namespace {

using enginetest::throwsExactly;
using qel::Logger;
using qel::QELException;

// Shared with the test after the logger itself is gone.
struct Sink {
    // All fields are guarded by lock except writing, which the test polls without it.
    std::mutex lock;
    std::vector<std::string> written;
    // While closed, write waits: the queue fills up behind it.
    std::condition_variable opened;
    bool open = true;
    // Set once write is entered, so the test knows the writer is holding a message and is blocked.
    std::atomic<bool> writing{false};

    std::vector<std::string> snapshot() {
        std::lock_guard<std::mutex> guard(lock);
        return written;
    }
    // Notifies after releasing the lock so that woken writers can take it at once.
    void setOpen(bool value) {
        {
            std::lock_guard<std::mutex> guard(lock);
            open = value;
        }
        opened.notify_all();
    }
};

class RecordingLogger : public Logger {
public:
    RecordingLogger(std::shared_ptr<Sink> sink, int level) : Logger(level), sink(std::move(sink)) {}
    // Sends every message through the queue, so the static Logger::log exercises enqueue.
    void log(const char* message) override { enqueue(message); }
    void write(const char* text) override {
        std::unique_lock<std::mutex> guard(sink->lock);
        sink->writing = true;
        // The predicate form loops on spurious wake-ups and returns at once if the sink is open.
        sink->opened.wait(guard, [this] { return sink->open; });
        sink->written.emplace_back(text);
    }
    using Logger::enqueue;

private:
    std::shared_ptr<Sink> sink;
};

class LoggerTest : public ::testing::Test {
protected:
    // Reopens the sink first. Otherwise release, which drains the queue, would wait forever on a
    // write that is blocked.
    void TearDown() override {
        sink->setOpen(true);
        Logger::release();
    }
    RecordingLogger* install(int level = 3) {
        // Handed to Logger by raw pointer and never deleted here. Release is expected to free it.
        auto* logger = new RecordingLogger(sink, level);
        Logger::setInstance(logger);
        return logger;
    }
    std::shared_ptr<Sink> sink = std::make_shared<Sink>();
};

TEST_F(LoggerTest, WithoutALoggerNothingHappens) {
    EXPECT_FALSE(Logger::isInitialized());
    Logger::release();
    // With no instance, both release and the static log do nothing. Only getInstance throws.
    Logger::log(1, "nobody listens");
    EXPECT_TRUE(throwsExactly<QELException>([] { Logger::getInstance(); }, "Logger: Not initialized."));
}

TEST_F(LoggerTest, OneLoggerAtATime) {
    RecordingLogger* first = install();
    EXPECT_TRUE(Logger::isInitialized());
    EXPECT_EQ(&Logger::getInstance(), first);
    // Held by unique_ptr while it is refused, then handed over with release() once the slot is
    // free.
    auto second = std::make_unique<RecordingLogger>(sink, 3);
    EXPECT_TRUE(throwsExactly<QELException>([&] { Logger::setInstance(second.get()); }, "Logger: Instance already set."));
    Logger::release();
    EXPECT_FALSE(Logger::isInitialized());
    // A new logger after the release.
    Logger::setInstance(second.release());
    Logger::log(1, "again");
    Logger::release();
    EXPECT_EQ(sink->snapshot(), std::vector<std::string>{"again"});
}

TEST_F(LoggerTest, PassesMessagesUpToItsLevelInOrderAndDrainsOnRelease) {
    install(2);
    for (int i = 0; i < 150; ++i) {
        // Levels cycle 1, 2, 3, so level 2 passes 100 of the 150 messages. Release drains them in
        // order before the snapshot.
        Logger::log(1 + i % 3, ("message " + std::to_string(i)).c_str());
    }
    Logger::release();
    std::vector<std::string> expected;
    for (int i = 0; i < 150; ++i)
        if (1 + i % 3 <= 2) expected.push_back("message " + std::to_string(i));
    EXPECT_EQ(sink->snapshot(), expected);
}

TEST_F(LoggerTest, LevelZeroPassesNothing) {
    RecordingLogger* logger = install(0);
    // Level 0 blocks even messages at level 0. setLevel changes the level while the logger is
    // installed.
    Logger::log(0, "zero");
    Logger::log(1, "one");
    logger->setLevel(1);
    Logger::log(1, "now");
    Logger::release();
    EXPECT_EQ(sink->snapshot(), std::vector<std::string>{"now"});
}

TEST_F(LoggerTest, AFullQueueDropsMessagesInsteadOfWaiting) {
    RecordingLogger* logger = install();
    sink->setOpen(false);
    Logger::log(1, "first");
    while (!sink->writing) std::this_thread::yield();
    // The writer holds "first"; the queue takes its capacity and refuses the rest at once.
    size_t accepted = 0;
    for (size_t i = 0; i < Logger::queueCapacity + 50; ++i)
        if (logger->enqueue(("queued " + std::to_string(i)).c_str())) ++accepted;
    EXPECT_EQ(accepted, Logger::queueCapacity);
    // The 50 refused enqueues are counted, not lost silently.
    EXPECT_EQ(logger->getDropped(), 50u);
    sink->setOpen(true);
    Logger::release();
    const std::vector<std::string> written = sink->snapshot();
    // "first" plus queueCapacity queued messages. The last one written is the last one accepted.
    ASSERT_EQ(written.size(), Logger::queueCapacity + 1);
    EXPECT_EQ(written.back(), "queued " + std::to_string(Logger::queueCapacity - 1));
}

TEST_F(LoggerTest, LoggingNeitherAllocatesNorWaitsEvenWhenTheQueueIsFull) {
    install();
    sink->setOpen(false);
    Logger::log(1, "first");
    while (!sink->writing) std::this_thread::yield();
    // While the writer is stuck, the body overfills the queue and logs a level above the filter.
    // runsInRealTime must accept it.
    EXPECT_TRUE(runsInRealTime([] {
        for (size_t i = 0; i < Logger::queueCapacity + 10; ++i) Logger::log(1, "from the audio thread");
        Logger::log(9, "filtered out");
    }));
}

TEST_F(LoggerTest, LongMessagesAreCutToOneRecord) {
    RecordingLogger* logger = install();
    logger->enqueue(std::string(1000, 'x').c_str());
    Logger::release();
    ASSERT_EQ(sink->snapshot().size(), 1u);
    // A 1000-character message becomes one record of recordSize - 1 characters rather than several
    // records.
    EXPECT_EQ(sink->snapshot()[0], std::string(Logger::recordSize - 1, 'x'));
}

TEST_F(LoggerTest, DestroyingALoggerDropsItsQueuedMessagesUnwritten) {
    {
        // Never installed, so nothing calls release on it. Its destructor discards the queue
        // without calling write.
        RecordingLogger never(sink, 3);
        never.enqueue("dropped");
    }
    EXPECT_TRUE(sink->snapshot().empty());
}

TEST_F(LoggerTest, OnlyTheInstallationThatInstalledALoggerReleasesIt) {
    // setInstance returns a number that identifies this installation. release(n) only succeeds
    // with the current number, and only once.
    const uint64_t first = Logger::setInstance(new RecordingLogger(sink, 3));
    EXPECT_FALSE(Logger::release(0));
    EXPECT_FALSE(Logger::release(first + 1));
    EXPECT_TRUE(Logger::isInitialized());
    EXPECT_TRUE(Logger::release(first));
    EXPECT_FALSE(Logger::isInitialized());
    EXPECT_FALSE(Logger::release(first));

    const uint64_t second = Logger::setInstance(new RecordingLogger(sink, 3));
    // Installation numbers increase by one for each setInstance.
    EXPECT_EQ(second, first + 1);
    // Whoever held the first logger holds a number that no longer releases anything.
    EXPECT_FALSE(Logger::release(first));
    EXPECT_TRUE(Logger::isInitialized());
    Logger::log(1, "still here");
    EXPECT_TRUE(Logger::release(second));
    EXPECT_EQ(sink->snapshot(), std::vector<std::string>{"still here"});
}

// A logger whose log reads its own fields for a while, so that one freed
// under a log call in flight is read after it is gone.
class SlowLogger : public Logger {
public:
    explicit SlowLogger(std::atomic<uint64_t>& logged) : logged(logged) {}
    void log(const char* message) override {
        for (int i = 0; i < 200; ++i) work.fetch_add(1, std::memory_order_relaxed);
        enqueue(message);
        logged.fetch_add(1);
    }
    void write(const char*) override {}

private:
    std::atomic<uint64_t>& logged;
    std::atomic<uint64_t> work{0};
};

TEST(LoggerThreads, LoggingOnAnotherThreadWhileTheLoggerIsReleasedIsSafe) {
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> logged{0};
    // Logs without pause through whatever instance is installed at that moment, including none.
    std::thread audio([&] {
        while (!stop.load()) Logger::log(1, "from the audio thread");
    });
    // Each round waits until the audio thread has completed at least three log calls on the new
    // instance, then releases it while more calls may be in flight. 200 rounds therefore give at
    // least 600 calls.
    for (int round = 0; round < 200; ++round) {
        Logger::setInstance(new SlowLogger(logged));
        const uint64_t before = logged.load();
        while (logged.load() < before + 3) std::this_thread::yield();
        Logger::release();
    }
    stop.store(true);
    audio.join();
    EXPECT_FALSE(Logger::isInitialized());
    EXPECT_GE(logged.load(), 600u);
}

TEST(LoggerTimestampTest, IsTheTimeOfDayWithMilliseconds) {
    const std::string stamp = Logger::timestamp();
    // Hours, minutes and seconds, then three digits of milliseconds.
    EXPECT_TRUE(std::regex_match(stamp, std::regex(R"(\d\d:\d\d:\d\d\.\d\d\d)"))) << stamp;
}

} // namespace
