#include "engine/io/Logger.h"

#include <sys/time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>

#include "engine/core/QELException.h"

namespace qel {

namespace {

// The installed logger and its writer. instance is read by any thread that
// logs; the rest is changed by setInstance and release only.
std::atomic<Logger*> instance{nullptr};
std::shared_ptr<Logger>& owner() {
    static std::shared_ptr<Logger> installed;
    return installed;
}
std::atomic<bool> running{true};
// Installations so far, and the number of the installed one (0: none).
std::atomic<uint64_t> installations{0};
std::atomic<uint64_t> installedNumber{0};
// Static log calls under way, and those of this thread: a release waits for
// the others to leave the logger before it drops it.
std::atomic<uint64_t> logging{0};
thread_local uint64_t loggingHere = 0;

// Counts one static log call from before it looks for the logger until it is done with it.
class LoggingCall {
public:
    LoggingCall() {
        logging.fetch_add(1);
        ++loggingHere;
    }
    ~LoggingCall() {
        --loggingHere;
        logging.fetch_sub(1);
    }
    LoggingCall(const LoggingCall&) = delete;
    LoggingCall& operator=(const LoggingCall&) = delete;
};
// A writer still running when the program ends (a logger never released) is
// stopped and joined, instead of ending the program from std::thread's destructor.
struct Writer {
    std::thread thread;
    ~Writer() {
        if (!thread.joinable()) return;
        running.store(false);
        thread.join();
    }
};
std::thread& writer() {
    static Writer instance;
    return instance.thread;
}

// How long the writer sleeps when it finds nothing to write.
constexpr std::chrono::milliseconds idleWait{10};

} // namespace

Logger::Logger() : Logger(3) {}

Logger::Logger(int initialLevel) : level(initialLevel) {}

Logger::~Logger() {
    Record record;
    while (messages.pop(record)) {
    }
}

void Logger::setLevel(int newLevel) { level.store(newLevel, std::memory_order_relaxed); }

bool Logger::enqueue(const char* text) {
    Record record;
    const size_t length = std::min(std::strlen(text), recordSize - 1);
    std::memcpy(record.text, text, length);
    record.text[length] = '\0';
    if (messages.bounded_push(record)) return true;
    dropped.fetch_add(1, std::memory_order_relaxed);
    return false;
}

void Logger::start() {
    // The thread owns a share of the logger from its first instruction, so a
    // release racing with its start cannot delete the logger under it.
    std::shared_ptr<Logger> share = owner();
    writer() = std::thread([share] { share->run(); });
}

void Logger::drain() {
    Record record;
    while (messages.pop(record)) write(record.text);
}

void Logger::wake() {
    std::lock_guard<std::mutex> guard(wakeLock);
    wakeUp.notify_all();
}

void Logger::run() {
    for (;;) {
        drain();
        if (!running.load()) break;
        std::unique_lock<std::mutex> lock(wakeLock);
        wakeUp.wait_for(lock, idleWait, [this] { return !running.load() || !messages.empty(); });
    }
    // What was queued before the release.
    drain();
}

uint64_t Logger::setInstance(Logger* logger) {
    if (instance.load() != nullptr) throw QELException("Logger: Instance already set.");
    owner().reset(logger);
    running.store(true);
    const uint64_t number = installations.fetch_add(1) + 1;
    installedNumber.store(number);
    instance.store(logger);
    logger->start();
    return number;
}

Logger& Logger::getInstance() {
    Logger* installed = instance.load();
    if (installed == nullptr) throw QELException("Logger: Not initialized.");
    return *installed;
}

bool Logger::isInitialized() { return instance.load() != nullptr; }

void Logger::release() {
    Logger* current = instance.load();
    if (current == nullptr) return;
    running.store(false);
    current->wake();
    instance.store(nullptr);
    installedNumber.store(0);
    // A log call that found the logger before it was forgotten is still
    // inside it; it leaves without waiting for anything.
    while (logging.load() > loggingHere) std::this_thread::yield();
    std::thread& thread = writer();
    if (thread.joinable()) {
        // A write that releases the logger cannot wait for its own thread.
        if (thread.get_id() == std::this_thread::get_id())
            thread.detach();
        else
            thread.join();
    }
    owner().reset();
}

bool Logger::release(uint64_t installation) {
    if (installation == 0 || installedNumber.load() != installation) return false;
    release();
    return true;
}

void Logger::log(int messageLevel, const char* message) {
    const LoggingCall call;
    Logger* current = instance.load();
    if (current == nullptr) return;
    const int passing = current->getLevel();
    if (passing == 0 || messageLevel > passing) return;
    current->log(message);
}

std::string Logger::timestamp() {
    // One reading gives both parts, so they always belong to the same second.
    timeval now{};
    gettimeofday(&now, nullptr);
    const time_t seconds = now.tv_sec;
    tm local{};
    localtime_r(&seconds, &local);
    char clock[64] = {};
    if (std::strftime(clock, sizeof clock, "%X", &local) == 0) clock[0] = '\0';
    char text[96];
    std::snprintf(text, sizeof text, "%s.%03ld", clock, static_cast<long>(now.tv_usec / 1000));
    return text;
}

} // namespace qel
