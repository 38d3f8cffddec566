#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include <boost/lockfree/queue.hpp>

namespace qel {

// An asynchronous logger: a subclass formats each message and queues it with
// enqueue; one writer thread takes the messages out in order and hands them to
// the subclass's write. One logger can be installed for the whole process.
//
// Logging never blocks and never allocates: the queue is a fixed ring of 200
// fixed-size records (longer texts are cut), a full queue drops the message
// and counts it, and the writer is not woken by the producers: it wakes
// itself at short intervals, or at once on release.
//
// Installations are counted: setInstance answers the number of its
// installation, and whatever installed a logger releases it by that number,
// so one user of the engine cannot release the logger that another installed.
//
// Threading: setInstance and release on one thread at a time (the main
// thread); the static log and enqueue from any thread, the audio thread
// included, also while a release runs: release waits until no static log
// call is still inside the logger before it drops it (a log call never
// waits). release returns once the writer has written everything queued
// before it and ended, so a module may be unloaded after it. getInstance
// hands out a plain reference, which a release invalidates.
class Logger {
public:
    static constexpr size_t queueCapacity = 200;
    static constexpr size_t recordSize = 256;

    Logger();
    explicit Logger(int level);
    // Drops the messages still queued without writing them.
    virtual ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    // Starts the writer thread of the installed logger.
    virtual void start();
    // One message that passed the level filter; formats it and enqueues it.
    virtual void log(const char* message) = 0;
    // The writer loop: writes queued messages until released, then drains.
    virtual void run();
    // Writes one message (writer thread).
    virtual void write(const char* text) = 0;
    virtual void setLevel(int level);
    int getLevel() const { return level.load(std::memory_order_relaxed); }
    // Messages refused because the queue was full.
    uint64_t getDropped() const { return dropped.load(std::memory_order_relaxed); }

    // Installs a logger made with new and starts its writer; "Logger: Instance
    // already set." when one is installed (the new one is then not taken).
    // Answers the installation's number (1 for the first of the process).
    static uint64_t setInstance(Logger* logger);
    // "Logger: Not initialized." when none is installed.
    static Logger& getInstance();
    static bool isInitialized();
    // Stops and joins the writer after it has drained the queue, then drops
    // the logger. Nothing when none is installed.
    static void release();
    // Releases the installed logger only when it is the given installation;
    // answers whether it did.
    static bool release(uint64_t installation);
    // Hands message to the installed logger when its level is not 0 and
    // messageLevel is at most that level.
    static void log(int messageLevel, const char* message);
    // The local time of day as "%X" writes it, then "." and three digits of milliseconds.
    static std::string timestamp();

protected:
    // Queues text (cut to recordSize - 1 bytes); false when the queue is full.
    bool enqueue(const char* text);

private:
    struct Record {
        char text[recordSize];
    };

    // Writes everything queued now; the writer thread only.
    void drain();
    void wake();

    boost::lockfree::queue<Record, boost::lockfree::capacity<queueCapacity>> messages;
    std::atomic<int> level;
    std::atomic<uint64_t> dropped{0};
    std::mutex wakeLock;
    std::condition_variable wakeUp;
};

} // namespace qel
