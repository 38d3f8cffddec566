#pragma once

#include <gtest/gtest.h>

#include <utility>

// Watches the calling thread for what a real-time thread must not do while
// the guard lives: allocate or free heap memory (the whole malloc family,
// every form of operator new and delete, aligned ones and posix_memalign
// included), throw an exception (even one caught again), or call anything
// that may wait for another thread (mutex and rwlock locks, condition and
// semaphore waits, sched_yield as spin locks use it).
//
// A test executable gets the watching by linking quorvex_test_support and
// using this class; nothing is counted outside a guard, and other threads are
// never counted. Guards nest; each one counts from its own construction.
class RealTimeGuard {
public:
    RealTimeGuard();
    ~RealTimeGuard();
    RealTimeGuard(const RealTimeGuard&) = delete;
    RealTimeGuard& operator=(const RealTimeGuard&) = delete;

    // Ends the watching; the counts keep their values. Also done by the destructor.
    void stop();

    long allocations() const;
    long deallocations() const;
    long throws() const;
    long lockWaits() const;
    bool clean() const;

private:
    bool watching = true;
    long allocationCount = 0;
    long deallocationCount = 0;
    long throwCount = 0;
    long lockWaitCount = 0;
};

// The counts of a stopped guard as a gtest verdict ("2 allocations, 0
// deallocations, 1 throw, 0 lock waits" when it is not clean).
::testing::AssertionResult realTimeVerdict(const RealTimeGuard& guard);

// Runs body under a guard and judges it. An exception leaving body is caught
// (and counted as a throw).
template <class Body>
::testing::AssertionResult runsInRealTime(Body&& body) {
    RealTimeGuard guard;
    try {
        std::forward<Body>(body)();
    } catch (...) {
    }
    guard.stop();
    return realTimeVerdict(guard);
}
