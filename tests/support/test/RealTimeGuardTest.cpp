/*
 * Checks the guard against each kind of breach one at a time, that pure computation with a
 * try_lock passes, that other threads and work outside a guard are not counted, that nested guards
 * count from their own construction, and that an exception escaping runsInRealTime fails the
 * verdict. Blocks made under a guard are kept in sink and released after stop, so their releases
 * fall outside the counts.
 */
#include "tests/support/RealTimeGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Kept where the optimiser cannot see it, so no allocation below is elided.
void* volatile sink = nullptr;

// Releases through the given function and clears sink, so each case leaves nothing allocated
// behind.
void releaseSink(void (*release)(void*)) {
    release(sink);
    sink = nullptr;
}

struct Breach {
    const char* what;
    std::function<void()> act;
    std::function<void()> undo; // outside the guard
    // The getter that must report at least one for this breach.
    long (RealTimeGuard::*count)() const;
};

std::mutex sharedMutex;

// Every way the audio thread could break its promise, each caught on its own.
TEST(RealTimeGuard, SeesEveryKindOfBreach) {
    const Breach breaches[] = {
        {"malloc", [] { sink = std::malloc(24); }, [] { releaseSink(std::free); },
         &RealTimeGuard::allocations},
        {"calloc", [] { sink = std::calloc(3, 8); }, [] { releaseSink(std::free); },
         &RealTimeGuard::allocations},
        {"realloc of null", [] { sink = std::realloc(nullptr, 40); }, [] { releaseSink(std::free); },
         &RealTimeGuard::allocations},
        {"aligned_alloc", [] { sink = std::aligned_alloc(64, 128); }, [] { releaseSink(std::free); },
         &RealTimeGuard::allocations},
        {"posix_memalign",
         [] {
             void* p = nullptr;
             if (posix_memalign(&p, 32, 96) == 0) sink = p;
         },
         [] { releaseSink(std::free); }, &RealTimeGuard::allocations},
        {"operator new", [] { sink = ::operator new(16); }, [] { releaseSink([](void* p) { ::operator delete(p); }); },
         &RealTimeGuard::allocations},
        {"aligned operator new", [] { sink = ::operator new(256, std::align_val_t{128}); },
         [] { releaseSink([](void* p) { ::operator delete(p, std::align_val_t{128}); }); },
         &RealTimeGuard::allocations},
        {"nothrow array new", [] { sink = ::operator new[](8, std::nothrow); },
         [] { releaseSink([](void* p) { ::operator delete[](p); }); }, &RealTimeGuard::allocations},
        {"free", [] { releaseSink(std::free); }, [] {}, &RealTimeGuard::deallocations},
        {"caught throw",
         [] {
             try {
                 throw std::runtime_error("x");
             } catch (const std::exception&) {
             }
         },
         [] {}, &RealTimeGuard::throws},
        {"mutex lock",
         [] {
             // An uncontended lock and unlock is expected to count as well.
             sharedMutex.lock();
             sharedMutex.unlock();
         },
         [] {}, &RealTimeGuard::lockWaits},
        {"yield of a spin lock", [] { std::this_thread::yield(); }, [] {}, &RealTimeGuard::lockWaits},
    };
    for (const Breach& b : breaches) {
        // The free case needs a block made before the guard, so only its release is seen.
        if (b.count == &RealTimeGuard::deallocations) sink = std::malloc(8);
        RealTimeGuard guard;
        b.act();
        // Stopped before undo, so the undo's release is not counted.
        guard.stop();
        b.undo();
        // At least one rather than exactly one: the case only has to be seen.
        EXPECT_GE((guard.*b.count)(), 1) << b.what;
        EXPECT_FALSE(guard.clean()) << b.what;
        EXPECT_FALSE(realTimeVerdict(guard)) << b.what;
    }
}

TEST(RealTimeGuard, PassesWorkThatOnlyComputesAndTriesLocks) {
    // The vector is filled before the guard starts; try_lock is not among the wrapped waits, so
    // the verdict stays clean.
    std::vector<float> buffer(64, 1.0f);
    EXPECT_TRUE(runsInRealTime([&] {
        float sum = 0.0f;
        for (float& x : buffer) sum += x *= 0.5f;
        buffer[0] = sum;
        if (sharedMutex.try_lock()) sharedMutex.unlock();
    }));
}

TEST(RealTimeGuard, CountsOnlyItsOwnThreadAndOnlyWhileWatching) {
    std::atomic<int> step{0};
    std::thread other([&] {
        // Both threads wait by spinning on the atomic, which makes no counted call on the guarded
        // thread.
        while (step.load() == 0) {
        }
        sink = std::malloc(8);
        step.store(2);
    });
    RealTimeGuard guard;
    step.store(1);
    while (step.load() != 2) {
    }
    guard.stop();
    other.join();
    releaseSink(std::free);
    EXPECT_EQ(guard.allocations(), 0);
    EXPECT_EQ(guard.deallocations(), 0);
}

TEST(RealTimeGuard, NestedGuardsCountFromTheirOwnStart) {
    RealTimeGuard outer;
    // The outer guard sees this allocation; the inner one, made afterwards, reads zero.
    sink = std::malloc(8);
    long inner = 0;
    {
        // Its destruction lowers guards only to one, so outer keeps counting.
        RealTimeGuard guard;
        inner = guard.allocations();
    }
    outer.stop();
    releaseSink(std::free);
    EXPECT_EQ(inner, 0);
    EXPECT_EQ(outer.allocations(), 1);
}

TEST(RealTimeGuard, AnEscapingExceptionFailsTheVerdict) {
    const auto verdict = runsInRealTime([] { throw std::logic_error("escaped"); });
    EXPECT_FALSE(verdict);
    EXPECT_NE(std::string(verdict.message()).find("throws"), std::string::npos);
}

} // namespace
