/*
 * Counts global operator new calls per thread; the thread-local total rises only while at least
 * one AllocationCounter lives on that thread, and count() subtracts the total captured at
 * construction.
 */
#include "tests/plugin/processor/AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace {
thread_local long allocations = 0;
thread_local int counters = 0;
} // namespace

AllocationCounter::AllocationCounter() : start(allocations) { ++counters; }

AllocationCounter::~AllocationCounter() { --counters; }

long AllocationCounter::count() const { return allocations - start; }

void AllocationCounter::noteAllocation() {
    if (counters > 0) ++allocations;
}

void* operator new(std::size_t size) {
    AllocationCounter::noteAllocation();
    // Zero-byte requests ask malloc for one byte, so each call yields a usable non-null pointer.
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
